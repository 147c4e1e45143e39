// The inventory plug-in's one exported entry point, load_qor_inventory (named
// after the library by qor_add_plugin).
#include "inventory/InventoryPlugin.h"
#include "plugin/PluginExport.h"

QOR_PLUGIN(qor::InventoryPlugin, qor::kInventoryShortName)
