// The process's time zone (TZ) changed for one test and put back afterwards,
// so that the time stamps a test expects do not depend on the machine.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace ruelle::log::testing {

class TimeZoneOverride {
public:
    TimeZoneOverride() {
        if (const char* old = std::getenv("TZ")) saved_ = old;
    }
    ~TimeZoneOverride() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TimeZoneOverride(const TimeZoneOverride&) = delete;
    TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

    void set(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace ruelle::log::testing
