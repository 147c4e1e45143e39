// The greeter's one exported entry point: the core enters the library here.
// Its name, load_qor_greeter, comes from the library's (CMakeLists.txt).
#include "GreeterPlugin.h"
#include "plugin/PluginExport.h"

QOR_PLUGIN(qor::examples::GreeterPlugin, qor::examples::kGreeterShortName)
