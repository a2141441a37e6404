#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

// Inside platform: a UTF-8 path as Boost.Filesystem takes it on this system (one definition per
// system, beside its other calls).
namespace platform {

boost::filesystem::path BoostPath(const std::string& utf8);

}  // namespace platform
