// The one exported entry point of a plug-in library, for any plug-in class
// derived from PluginBase. A plug-in's export is one line:
//
//   QOR_PLUGIN(qor::examples::GreeterPlugin, "qor-greeter")
//
// in a source of a qor_add_plugin target, which names the entry point after
// the target (QOR_PLUGIN_ENTRY_POINT, load_qor_greeter for qor_greeter).
// QOR_PLUGIN_EXPORT(load_name, Class, "short-name") names it in the source
// instead, for code built outside qor_add_plugin (tests).
//
// It defines the C function the core enters the library through: it builds
// the plug-in object and runs the handshake for the short name. An object
// that cannot be built, or a handshake that fails, leaves the core nothing to
// call (all output words null); no exception reaches the core. The object
// belongs to the core from then on, which ends it with Stop.
//
// The library around it comes from qor_add_plugin (cmake/QorPlugin.cmake):
// the allocation hooks behind GetMemoryStats, the Windows load hook, and an
// export table that holds this function alone.
#pragma once

#include "PluginAbi.h"

#include <memory>
#include <new>
#include <string_view>

namespace qor {

template <class Plugin>
void runPluginExport(PluginHandshake* handshake, std::string_view shortName) noexcept {
  if (handshake == nullptr) return;
  auto clearOutputs = [handshake] {
    handshake->callbacks = nullptr;
    handshake->plugin = nullptr;
    handshake->shortName = nullptr;
    handshake->apiTable = nullptr;
  };
  try {
    std::unique_ptr<Plugin> plugin(new (std::nothrow) Plugin());
    if (!plugin || !plugin->Handshake(handshake, shortName)) {
      clearOutputs();
      return;
    }
    static_cast<void>(plugin.release());
  } catch (...) {
    clearOutputs();
  }
}

}  // namespace qor

#define QOR_PLUGIN_EXPORT(exportName, PluginClass, shortName)                          \
  extern "C" QOR_EXPORT void QOR_CDECL exportName(PluginHandshake* handshake) {         \
    ::qor::runPluginExport<PluginClass>(handshake, shortName);                          \
  }

// The export named by the build (qor_add_plugin defines QOR_PLUGIN_ENTRY_POINT).
#ifdef QOR_PLUGIN_ENTRY_POINT
#define QOR_PLUGIN(PluginClass, shortName) QOR_PLUGIN_EXPORT(QOR_PLUGIN_ENTRY_POINT, PluginClass, shortName)
#else
#define QOR_PLUGIN(PluginClass, shortName) \
  static_assert(false, "QOR_PLUGIN: build this source in a qor_add_plugin target, which names the entry point");
#endif
