/*
 * Loads shared modules with dlopen, looks up their symbols and keeps why either failed in a
 * per-thread message read by LastLibraryError. LoadModule adds ".so" to a bare name and tries the
 * executable's folder before the loader's own search; ModulePathOf maps an address back to the
 * file of the module holding it.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#include "../platform.h"

namespace platform {
namespace {

thread_local std::string g_libraryError;

}  // namespace

std::string ModuleFileName(const std::string& bareName) {
  return bareName + ".so";
}

LibraryHandle LoadModule(const std::string& bareName) {
  const std::string file = ModuleFileName(bareName);
  // The executable's folder as the rest of the launcher sees it, so a test's instance folder works too.
  const std::string local = ExecutableDir() + file;
  // RTLD_NOW resolves every undefined symbol at load, so a missing dependency fails here, not at
  // first call; RTLD_LOCAL keeps its symbols out of the global scope.
  if (void* h = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  // A name without a slash makes dlopen search the library path.
  if (void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  const char* err = ::dlerror();
  g_libraryError = err ? err : "cannot load " + file;
  return nullptr;
}

void* GetSymbol(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  void* sym = ::dlsym(library, name);
  if (!sym) {
    const char* err = ::dlerror();
    g_libraryError = err ? err : std::string("missing symbol ") + name;
  }
  return sym;
}

void* LoadedSymbol(const char* name) {
  // RTLD_DEFAULT searches the global scope, where modules loaded with RTLD_LOCAL are not found.
  return ::dlsym(RTLD_DEFAULT, name);
}

void FreeModule(LibraryHandle library) {
  if (library) ::dlclose(library);
}

std::string LastLibraryError() {
  return g_libraryError;
}

std::string ModulePathOf(const void* address) {
  Dl_info info;
  // Empty when the address lies in no loaded module.
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  if (!path.empty() && path[0] != '/') {
    char buf[4096];
    // A relative name is resolved against the current folder; if realpath fails it stays relative.
    if (::realpath(path.c_str(), buf)) path = buf;
  }
  return path;
}

}  // namespace platform
