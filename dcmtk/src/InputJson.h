#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ns {

// A DICOM application entity.
struct sIdent {
    std::string aet;
    std::string ip;
    int port = 0;
};

// One query or retrieval key: the tag as eight hexadecimal digits and its value.
struct sTag {
    std::string key;
    std::string value;
};

// The parsed request of every job. Every key is optional; a value of the wrong
// type leaves the default.
struct sInput {
    sIdent source;
    sIdent target;
    std::string storagePath;
    std::string sourcePath;
    std::string destination;
    std::string netTransferPrefer;
    std::string netTransferPropose;
    std::string writeTransfer;
    std::string charset;
    std::vector<sTag> tags;
    std::vector<sIdent> peers;
    int lossyQuality = 80;
    bool verbose = false;
    bool permissive = false;
    bool storeOnly = false;
    bool writeFile = true;
    bool enableRecompression = false;
};

// Throws nlohmann::json::parse_error when the text is not JSON; nothing else.
sInput parseInputJson(const std::string& text);

// An identity is usable with an AE title, a host and a positive port.
bool isUsable(const sIdent& ident);

// The first checks of find, get and move, in this order: a tag list, a usable source,
// a usable target whose port fits 16 bits. The failure text of the first that fails,
// or empty.
std::string queryRetrieveRequestFailure(const sInput& input);

// Reads an integer member: numbers and booleans converted, texts through std::stoi
// (whose exceptions pass through), -1 for anything else.
int toInt(const nlohmann::json& value, const std::string& key);

void from_json(const nlohmann::json& value, sIdent& ident);
void from_json(const nlohmann::json& value, sTag& tag);

}  // namespace ns
