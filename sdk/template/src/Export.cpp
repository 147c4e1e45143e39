// The plug-in's one exported entry point, load_@NAME@ (named after the
// CMake target by qor_add_plugin): the core enters the library here.
#include "@CLASS@.h"
#include "plugin/PluginExport.h"

QOR_PLUGIN(@NAMESPACE@::@CLASS@, @NAMESPACE@::kShortName)
