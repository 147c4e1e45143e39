# qor_add_plugin: a plug-in library built on the framework.
#
#   qor_add_plugin(qor_greeter
#                  DESCRIPTION "Example greeter plug-in"
#                  SOURCES GreeterPlugin.cpp GreeterExport.cpp)
#
# makes the shared library (libqor_greeter.so, qor_greeter.dll) with the
# allocation hooks behind GetMemoryStats and the Windows load hook, and an
# export table that holds the one entry point alone (a version script on
# Linux, a .def file on Windows). The C allocator's calls go through the
# hooks (--wrap).
#
# The target's name is the only place the plug-in's name is written: the
# entry point is "load_" followed by it, every character a C name cannot hold
# turned into "_" (load_qor_greeter), the name the host and the validator
# look for in the library. The sources see it as QOR_PLUGIN_ENTRY_POINT, which
# the one-line export QOR_PLUGIN(Class, "short-name") of plugin/PluginExport.h
# uses. EXPORT names another entry point (the host and the validator then
# need to be told it); LIBRARIES adds libraries to the framework's runtime,
# which every plug-in links.
#
# A Windows DLL also carries a version resource (PluginVersion.rc.in: the
# project's version, QOR_PRODUCT_NAME, QOR_COPYRIGHT_HOLDER and QOR_COPYRIGHT
# when set, else the project's name, and DESCRIPTION as its FileDescription).
#
# The same file serves the source tree (included by the top-level
# CMakeLists.txt) and the installed package (QorPluginConfig.cmake): it uses
# the installed targets QorPlugin::runtime and QorPlugin::plugin_support where
# they exist, else the tree's own; the templates lie next to it.
# The entry point of a plug-in library called `name`: "load_" followed by
# the name, with every character a C name cannot hold turned into "_" (the
# rule the host and the validator apply to the library's file name).
function(qor_plugin_entry_point name out)
  string(MAKE_C_IDENTIFIER "load_${name}" _entry)
  set(${out} ${_entry} PARENT_SCOPE)
endfunction()

function(qor_add_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 QP "" "EXPORT;DESCRIPTION" "SOURCES;LIBRARIES")
  if(QP_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qor_add_plugin(${target}): unknown arguments ${QP_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT QP_SOURCES)
    message(FATAL_ERROR "qor_add_plugin(${target}): SOURCES names the plug-in's sources")
  endif()
  if(QP_EXPORT)
    set(_entry ${QP_EXPORT})
  else()
    qor_plugin_entry_point(${target} _entry)
  endif()
  if(TARGET QorPlugin::runtime)
    set(_runtime QorPlugin::runtime)
    set(_support QorPlugin::plugin_support)
  else()
    set(_runtime qor_runtime)
    set(_support qor_plugin_support)
  endif()

  add_library(${target} SHARED ${QP_SOURCES} $<TARGET_OBJECTS:${_support}>)
  target_link_libraries(${target} PRIVATE ${QP_LIBRARIES} ${_runtime})
  target_compile_definitions(${target} PRIVATE QOR_PLUGIN_ENTRY_POINT=${_entry})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Only what the plug-in uses of the framework's libraries stays in it: they
  # are compiled one function and one datum per section, and the linker drops
  # the sections nothing reaches.
  target_link_options(${target} PRIVATE -Wl,--gc-sections)

  set(QOR_PLUGIN_EXPORT_NAME ${_entry})
  set(QOR_PLUGIN_LIBRARY_NAME ${target})
  set(_wrap -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=strdup)
  if(NOT WIN32)
    set(_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.map.in ${_map} @ONLY)
    target_link_options(${target} PRIVATE -Wl,--version-script=${_map} -Wl,--no-undefined ${_wrap})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
  else()
    set(_def ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.def)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.def.in ${_def} @ONLY)
    # The export table holds the entry point alone, named as written.
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_link_options(${target} PRIVATE ${_def} -Wl,--exclude-all-symbols -Wl,--kill-at ${_wrap})
    # The DLL needs no MinGW runtime DLL beside it (libgcc, libstdc++ and
    # winpthread linked in), whatever the toolchain file says.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_def})

    set(QOR_PLUGIN_DESCRIPTION "${QP_DESCRIPTION}")
    if(NOT QOR_PLUGIN_DESCRIPTION)
      set(QOR_PLUGIN_DESCRIPTION "${target} plug-in")
    endif()
    if(NOT DEFINED QOR_PRODUCT_NAME)
      set(QOR_PRODUCT_NAME "${PROJECT_NAME}")
    endif()
    if(NOT DEFINED QOR_COPYRIGHT_HOLDER)
      set(QOR_COPYRIGHT_HOLDER "${PROJECT_NAME}")
    endif()
    if(NOT DEFINED QOR_COPYRIGHT)
      set(QOR_COPYRIGHT "")
    endif()
    foreach(_part MAJOR MINOR PATCH)
      if(NOT PROJECT_VERSION_${_part})
        set(PROJECT_VERSION_${_part} 0)
      endif()
    endforeach()
    if(NOT PROJECT_VERSION)
      set(PROJECT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
    endif()
    set(QOR_PLUGIN_FILE_NAME ${target}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PluginVersion.rc.in ${_rc} @ONLY)
    target_sources(${target} PRIVATE ${_rc})
  endif()
endfunction()
