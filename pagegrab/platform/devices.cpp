/*
 * Gives every DeviceDelegate callback an empty body, so a delegate overrides only the answers it
 * cares about and the rest are dropped.
 */
#include "devices.h"

namespace platform {

void DeviceDelegate::didOpenSession(const std::shared_ptr<Device>&, const OptionalError&) {}
void DeviceDelegate::didCloseSession(const std::shared_ptr<Device>&, const OptionalError&) {}
void DeviceDelegate::didEncounterError(const std::shared_ptr<Device>&, const OptionalError&) {}
void DeviceDelegate::didRemoveDevice(const std::shared_ptr<Device>&) {}
// The default ignores this callback even when `unit` is null or an error came with it.
void DeviceDelegate::didSelectFunctionalUnit(const std::shared_ptr<ScannerDevice>&,
                                             const std::shared_ptr<FunctionalUnit>&, const OptionalError&) {}
void DeviceDelegate::didScanToURL(const std::shared_ptr<ScannerDevice>&, const std::string&) {}
void DeviceDelegate::didCompleteScan(const std::shared_ptr<ScannerDevice>&, const OptionalError&) {}

}  // namespace platform
