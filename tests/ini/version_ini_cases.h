// version.ini as operators, editors and older launchers have written it, with the Version the game
// client's profile functions read from each. The launcher's records and the patch library once read
// these files with two engines that disagreed on the quoted, repeated, blank-padded and marked cases.
#pragma once

#include <optional>
#include <string>

namespace ini_testing {

struct VersionIniCase {
  const char* name;
  std::string text;
  std::optional<std::string> version;  // nullopt: the key is not there
};

inline const VersionIniCase kVersionIniCases[] = {
    {"plain", "[Version]\r\nVersion=1.2\r\nLVersion=1.0\r\n", "1.2"},
    {"double-quoted", "[Version]\r\nVersion=\"1.2\"\r\n", "1.2"},
    {"single-quoted", "[Version]\r\nVersion='1.2'\r\n", "1.2"},
    {"one quote only", "[Version]\r\nVersion=\"1.2\r\n", "\"1.2"},
    {"key written twice", "[Version]\r\nVersion=1.2\r\nVersion=9.9\r\n", "1.2"},
    {"section written twice", "[Version]\r\nVersion=1.2\r\n[Version]\r\nVersion=9.9\r\n", "1.2"},
    {"key only in the repeated section", "[Version]\r\nLVersion=1.0\r\n[Version]\r\nVersion=9.9\r\n",
     std::nullopt},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Version]\r\nVersion=1.2\r\n", "1.2"},
    {"blanks around name and value", "[Version]\r\n  Version\t=  1.2 \t\r\n", "1.2"},
    {"section name padded and in other case", "[ version ]\r\nVERSION=1.2\r\n", "1.2"},
    {"same key outside the section", "Version=9.9\r\n[Other]\r\nVersion=8.8\r\n[Version]\r\nVersion=1.2\r\n",
     "1.2"},
    {"commented out first", "[Version]\r\n;Version=9.9\r\nVersion=1.2\r\n", "1.2"},
    {"LF and no last line end", "[Version]\nVersion=1.2", "1.2"},
    {"present but empty", "[Version]\r\nVersion=\r\n", ""},
    {"no such key", "[Version]\r\nLVersion=1.0\r\n", std::nullopt},
};

}  // namespace ini_testing
