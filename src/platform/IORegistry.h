#pragma once
// The I/O registry: services found by class name and their properties, such as the HID
// system's "HIDIdleTime" (nanoseconds since the last keyboard or mouse input).
//
//   if (auto hid = iokit::matchingService("IOHIDSystem"))
//       if (auto v = hid->property("HIDIdleTime"); v && std::holds_alternative<int64_t>(*v)) ...
//
// This machine has no registry. The stand-in has no services, except in a simulated run
// (QUINDLE_SIM_ROOT set): a service of class C exists when <sim root>/private/var/db/ioregistry/C
// exists, and each of its lines "key = value" is a property, a 64-bit integer when the value is
// written as one (optional sign, digits) and text otherwise.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quindle::platform::iokit {

using RegistryValue = std::variant<int64_t, std::string>;

/// A service found in the registry; released when it goes out of scope.
class Service {
public:
    explicit Service(std::map<std::string, RegistryValue> properties) : properties_(std::move(properties)) {}
    /// The property under `key`; absent when the service has none.
    std::optional<RegistryValue> property(std::string_view key) const;

private:
    std::map<std::string, RegistryValue> properties_;
};

/// The first service of the class; absent when there is none.
std::optional<Service> matchingService(std::string_view className);

}  // namespace quindle::platform::iokit
