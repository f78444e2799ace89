// A plugin host: it loads a module at run time, switches to a bus of its
// own, lets the module work, unloads it and fires once more.
//
//   qorm-plugin-host MODULE    MODULE: the path of the module's library
#include <QORMCommon/QORMCommon.h>
#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <string>

// Prints every event. It keeps what it needs of one as copies of its own:
// the module's texts go with the module.
class Printer : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    std::printf("host:   %s\n", event.GetEventName());
    if (auto* end = dynamic_cast<QORNEndTranslateEntityEvent*>(&event)) {
      translated += end->GetSourceIdentifier()._representation;
    }
  }
  std::string translated;
};

// The host's bus: delivers as the library's, and changes its list in
// constant time.
class HostBus : public QORNIndexedEventBus {};

// A message from the loader, printable whatever the path held.
std::string Printable(const char* text) {
  std::string out;
  for (; *text != '\0'; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    out += std::isprint(c) ? static_cast<char>(c) : '?';
  }
  return out;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qorm-plugin-host MODULE\n");
    return 2;
  }
  Printer printer;
  QORNListenerRegistration printerPlace(printer);

  // 1. Load. The module's registration puts its listener on the bus current
  // now, the original one, after the host's.
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "qorm-plugin-host: cannot load the module: %s\n",
                 Printable(dlerror()).c_str());
    return 1;
  }
  // POSIX lets a dlsym result be converted to a function pointer.
  auto translate =
      reinterpret_cast<void (*)()>(dlsym(module, "QormModuleTranslate"));
  if (translate == nullptr) {
    std::fprintf(stderr, "qorm-plugin-host: not a module: %s\n",
                 Printable(dlerror()).c_str());
    dlclose(module);
    return 1;
  }

  // 2. Switch. The host's bus gets copies of both listeners; the copy of the
  // module's listener belongs to the module's registration.
  HostBus bus;
  QORNEventBus::RegisterEventBus(&bus);
  std::printf("switched to the host's bus: %zu listeners\n",
              bus.GetListenerCount());
  translate();

  // 3. Unload. The registration ends: the module's listener leaves the
  // original bus and the host's bus alike.
  if (dlclose(module) != 0) {
    std::fprintf(stderr, "qorm-plugin-host: cannot unload the module: %s\n",
                 Printable(dlerror()).c_str());
    return 1;
  }
  std::printf("unloaded the module: %zu listener left\n",
              bus.GetListenerCount());

  // 4. Fire once more: only the host's listener is called.
  QORNStartTaskEvent::Fire("Report", "after the module", QORM_LEVEL_INFO);
  std::printf("translated: %s\n", printer.translated.c_str());

  // The host's one duty: its bus outlives every module that may listen on
  // it. Here the bus goes first at the end of main, then printerPlace.
  return 0;
}
