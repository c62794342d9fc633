// Scanner devices as the program sees them: a browser that reports devices,
// devices with sessions, scanners with functional units, and the delegates
// through which every answer arrives (always on the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Browsed device-type mask: one device type combined with location kinds.
inline constexpr std::uint32_t kDeviceTypeCamera = 0x1;
inline constexpr std::uint32_t kDeviceTypeScanner = 0x2;
inline constexpr std::uint32_t kLocationLocal = 0x100;
inline constexpr std::uint32_t kLocationShared = 0x200;
inline constexpr std::uint32_t kLocationBonjour = 0x400;
inline constexpr std::uint32_t kLocationBluetooth = 0x800;

// Functional-unit types.
inline constexpr long long kUnitFlatbed = 0;
inline constexpr long long kUnitPositiveTransparency = 1;
inline constexpr long long kUnitNegativeTransparency = 2;
inline constexpr long long kUnitDocumentFeeder = 3;

// Pixel data types.
inline constexpr long long kPixelBW = 0;
inline constexpr long long kPixelGray = 1;
inline constexpr long long kPixelRGB = 2;

inline constexpr long long kMeasurementUnitInches = 0;
inline constexpr long long kTransferModeFileBased = 0;

// Uniform type identifier of JPEG files.
inline constexpr const char* kJpegTypeIdentifier = "public.jpeg";

// A failure reported by the platform; `description` is its localized text.
struct Error {
  std::string description;
};
using OptionalError = std::optional<Error>;

// One element of a list of numbers as the platform hands it over: usually an
// integer, but nothing stops a device from reporting something else.
using ListElement = std::variant<long long, double, std::string>;

struct Size {
  double width = 0;
  double height = 0;
};
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class Device;
class ScannerDevice;
class DeviceBrowser;

class DocumentFeeder {
 public:
  virtual ~DocumentFeeder() = default;
  virtual bool supportsDuplexScanning() const = 0;
  virtual void setDuplexScanningEnabled(bool enabled) = 0;
};

class FunctionalUnit {
 public:
  virtual ~FunctionalUnit() = default;
  virtual long long type() const = 0;
  virtual void setMeasurementUnit(long long unit) = 0;
  virtual std::set<long long> supportedResolutions() const = 0;
  // Resolutions are unsigned on the device side.
  virtual void setResolution(std::uint64_t dpi) = 0;
  virtual long long resolution() const = 0;
  virtual std::set<long long> supportedBitDepths() const = 0;
  virtual void setBitDepth(long long depth) = 0;
  virtual long long bitDepth() const = 0;
  virtual void setPixelDataType(long long pixelType) = 0;
  virtual long long pixelDataType() const = 0;
  virtual Size physicalSize() const = 0;
  virtual void setScanArea(const Rect& area) = 0;
  // The feeder side of a document-feeder unit; nullptr for every other unit.
  virtual DocumentFeeder* asDocumentFeeder() = 0;
};

// Callbacks of one device. Every one of them has a default that ignores it.
class DeviceDelegate {
 public:
  virtual ~DeviceDelegate() = default;
  virtual void didOpenSession(const std::shared_ptr<Device>& device, const OptionalError& error);
  virtual void didCloseSession(const std::shared_ptr<Device>& device, const OptionalError& error);
  virtual void didEncounterError(const std::shared_ptr<Device>& device, const OptionalError& error);
  virtual void didRemoveDevice(const std::shared_ptr<Device>& device);
  // `unit` may be null, with or without an error.
  virtual void didSelectFunctionalUnit(const std::shared_ptr<ScannerDevice>& scanner,
                                       const std::shared_ptr<FunctionalUnit>& unit,
                                       const OptionalError& error);
  virtual void didScanToURL(const std::shared_ptr<ScannerDevice>& scanner, const std::string& path);
  virtual void didCompleteScan(const std::shared_ptr<ScannerDevice>& scanner, const OptionalError& error);
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  virtual ~Device() = default;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> uuidString() const = 0;
  virtual std::optional<std::string> persistentIDString() const = 0;
  // The device keeps its delegate weakly.
  virtual void setDelegate(std::weak_ptr<DeviceDelegate> delegate) = 0;
  virtual void requestOpenSession() = 0;
  virtual void requestCloseSession() = 0;
};

class ScannerDevice : public Device {
 public:
  virtual std::vector<ListElement> availableFunctionalUnitTypes() const = 0;
  // May be null.
  virtual std::shared_ptr<FunctionalUnit> selectedFunctionalUnit() const = 0;
  virtual void requestSelectFunctionalUnit(long long type) = 0;
  virtual void setTransferMode(long long mode) = 0;
  virtual void setDownloadsDirectory(const std::string& path) = 0;
  virtual void setDocumentName(const std::string& name) = 0;
  virtual void setDocumentUTI(const std::string& uti) = 0;
  virtual void requestScan() = 0;
  virtual void cancelScan() = 0;
};

class DeviceBrowserDelegate {
 public:
  virtual ~DeviceBrowserDelegate() = default;
  virtual void didAddDevice(DeviceBrowser& browser, const std::shared_ptr<Device>& device, bool moreComing) = 0;
  virtual void didRemoveDevice(DeviceBrowser& browser, const std::shared_ptr<Device>& device, bool moreGoing) = 0;
  virtual void didEnumerateLocalDevices(DeviceBrowser& browser) = 0;
};

class DeviceBrowser {
 public:
  virtual ~DeviceBrowser() = default;
  // The browser keeps its delegate weakly.
  virtual void setDelegate(std::weak_ptr<DeviceBrowserDelegate> delegate) = 0;
  virtual void setBrowsedDeviceTypeMask(std::uint32_t mask) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace platform
