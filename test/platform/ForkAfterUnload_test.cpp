// A fork after QORMCommon was unloaded does not call the library's fork
// handler: glibc drops a library's atfork handlers when it unloads it. This
// executable does not link the library; a plugin that links it is loaded,
// used and unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

TEST(ForkHandler, ForkAfterTheLibraryWasUnloadedSucceeds) {
  void* plugin = dlopen(QORM_FORK_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto takeReading = reinterpret_cast<void (*)()>(dlsym(plugin, "TakeReading"));
  ASSERT_NE(takeReading, nullptr) << dlerror();
  takeReading();

  void* library = dlopen(QORM_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the plugin loaded the library";
  dlclose(library);
  ASSERT_EQ(dlclose(plugin), 0) << dlerror();
  library = dlopen(QORM_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  ASSERT_EQ(library, nullptr) << "the library stayed loaded";

  // A handler left behind would jump into the unmapped library in the child.
  std::fflush(nullptr);  // nothing buffered twice
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status;
}

}  // namespace
