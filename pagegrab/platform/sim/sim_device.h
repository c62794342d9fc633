// Simulated devices: identity and session behaviour shared by every device,
// and the scanner with its units, selection answers and pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../devices.h"
#include "scenario.h"
#include "page_image.h"
#include "sim_platform.h"
#include "sim_unit.h"

namespace platform::sim {

// What the browser's timeline does to any simulated device.
class SimDevice {
 public:
  virtual ~SimDevice() = default;
  virtual const DeviceConfig& config() const = 0;
  virtual void deliverError(const std::optional<std::string>& description) = 0;
  virtual void deliverRemoval() = 0;
  // A selection callback that nobody asked for; only scanners send one.
  virtual void deliverUnsolicitedSelection(long long) {}
};

template <class Base>
class SimDeviceBase : public Base, public SimDevice {
 public:
  SimDeviceBase(SimPlatform& platform, const DeviceConfig& config) : platform_(platform), config_(config) {}

  std::optional<std::string> name() const override;
  std::optional<std::string> uuidString() const override;
  std::optional<std::string> persistentIDString() const override;
  void setDelegate(std::weak_ptr<DeviceDelegate> delegate) override;
  void requestOpenSession() override;
  void requestCloseSession() override;

  const DeviceConfig& config() const override { return config_; }
  void deliverError(const std::optional<std::string>& description) override;
  void deliverRemoval() override;

 protected:
  void record(const std::string& call, nlohmann::json fields = nlohmann::json::object()) const;
  template <class Call>
  void notify(Call call) {
    if (auto delegate = delegate_.lock()) call(*delegate);
  }

  SimPlatform& platform_;
  const DeviceConfig& config_;
  std::weak_ptr<DeviceDelegate> delegate_;
  std::size_t openRequests_ = 0;
  bool sessionOpen_ = false;
  double sessionOpenedAt_ = 0;
};

class SimCamera final : public SimDeviceBase<Device> {
 public:
  using SimDeviceBase::SimDeviceBase;
};

class SimScanner final : public SimDeviceBase<ScannerDevice> {
 public:
  SimScanner(SimPlatform& platform, const DeviceConfig& config);

  std::vector<ListElement> availableFunctionalUnitTypes() const override;
  std::shared_ptr<FunctionalUnit> selectedFunctionalUnit() const override;
  void requestSelectFunctionalUnit(long long type) override;
  void setTransferMode(long long mode) override;
  void setDownloadsDirectory(const std::string& path) override;
  void setDocumentName(const std::string& name) override;
  void setDocumentUTI(const std::string& uti) override;
  void requestScan() override;
  void cancelScan() override;

  void deliverUnsolicitedSelection(long long type) override;

 private:
  std::shared_ptr<ScannerDevice> self();
  std::shared_ptr<SimUnit> unitOfType(long long type) const;
  void answerSelection(long long type);
  void deliverPage(std::size_t index, unsigned scan);
  void complete(const std::optional<std::string>& error, unsigned completion);
  std::string writePage(const PageConfig& page, std::size_t number) const;

  std::vector<std::shared_ptr<SimUnit>> units_;
  std::shared_ptr<SimUnit> selected_;
  std::string downloadsDirectory_;
  std::string documentName_;
  // Scan state: pages are delivered while their index is below `allowedPages_`;
  // a completion runs only while its number is the current one.
  bool scanning_ = false;
  bool cancelled_ = false;
  unsigned scanNumber_ = 0;
  unsigned completionNumber_ = 0;
  std::size_t delivered_ = 0;
  std::size_t allowedPages_ = 0;
  std::vector<double> pageDue_;
};

}  // namespace platform::sim
