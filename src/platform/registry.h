#pragma once

#include <string>

namespace platform {

enum class Hive { LocalMachine, CurrentUser };

struct RegistryRead {
    enum class Status { Found, Missing, Failed } status = Status::Missing;
    std::string value;  // the text when found, the failure's description when failed
};

class Registry {
public:
    virtual ~Registry() = default;
    // A string value: key like "SOFTWARE\\Tencent\\WeChat", value like "InstallPath".
    virtual RegistryRead read_string(Hive hive, const std::string& key, const std::string& value) = 0;
};

}  // namespace platform
