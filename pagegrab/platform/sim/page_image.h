// The picture of a generated page.
#pragma once

#include "../images.h"
#include "scenario.h"

namespace platform::sim {

// Every pixel has the gray value of the page's pattern; colour pages carry
// it as equal RGB values or as black ink only.
images::Image makePageImage(const PageConfig& page, images::ColorSpace space);

}  // namespace platform::sim
