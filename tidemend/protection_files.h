// The two files of the game-protection component, expected in the instance folder beside the
// launcher and Tidemend: a module that the game client loads, and a service program.
#pragma once

namespace tidemend {

constexpr const char* kProtectionModule = "TarnGuard.dll";
constexpr const char* kProtectionService = "TarnGuardSvc.exe";
constexpr const char* kProtectionFiles[] = {kProtectionModule, kProtectionService};

}  // namespace tidemend
