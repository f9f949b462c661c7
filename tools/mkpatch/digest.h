// MD5 digests of files, as the patch library checks them: 32 lower-case hexadecimal digits.
#pragma once

#include <optional>
#include <string>

namespace mkpatch {

std::optional<std::string> FileMd5(const std::string& path);

}  // namespace mkpatch
