// What the page has read from the host (/api, /api/help, /scenes) and the
// indexes built from it, shared by the views.

export const state = {
  api: null,
  run: null,              // the host run the page was read from (/api's host.run)
  help: new Map(),        // "plugin/function" or "plugin/type:Name" -> help record
  types: new Map(),       // type name -> {type, plugin}
  usedBy: new Map(),      // type name -> Set of "function:Name" / "type:Name"
  scenes: [],
};

// Forgets what was read, before reading it again.
export function resetState() {
  state.api = null;
  state.run = null;
  state.help.clear();
  state.types.clear();
  state.usedBy.clear();
  state.scenes = [];
}
