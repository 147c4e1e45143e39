# The plug-in SDK: what `cmake --install` puts into a prefix so that a
# plug-in builds outside this tree (find_package(QorPlugin CONFIG REQUIRED)
# and qor_add_plugin).
#
#   include/qor/          the public headers, under the paths the sources
#                         include them by ("runtime/PluginBase.h")
#   lib/                  the framework's static libraries (libqor_*.a), and
#                         on Windows libyaml.a, which the readers link
#   lib/qor-plugin/       the objects every plug-in library adds (allocation
#                         hooks, the Windows load hook)
#   lib/cmake/QorPlugin/  the package: imported targets QorPlugin::runtime
#                         and its layers, qor_add_plugin and its templates,
#                         the version file
#   bin/                  qor_validate (qor_validate.exe), and qor_host where
#                         the build makes it
#   bin/qor-new-plugin    writes a new plug-in project (scripts/new-plugin)
#   share/qor-plugin-sdk/template/  the project it writes
#   share/doc/qor-plugin-sdk/  the reference of the public headers
#
# The package matches the build it was installed from: a 64-bit, -m32 or
# MinGW build each installs into a prefix of its own, and the version file
# refuses a prefix of another pointer size.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QOR_SDK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QorPlugin)
set(QOR_SDK_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/qor)

# The public headers: what a plug-in's own sources include (PluginBase,
# FunctionResult, ApiDispatcher, Mutex, PluginExport, PluginLog) and
# everything those include in turn; include/README.md says what each is for.
# The out-of-tree build of ./test (stage_sdk) compiles plug-ins against
# exactly this set.
set(QOR_SDK_HEADERS
  binding/BindingProperty.h binding/BindingTraits.h binding/ConversionRules.h
  binding/CoreValueConverter.h binding/Fnv1a.h binding/FormatMessage.h
  binding/PropertyConverter.h binding/StaticType.h binding/TypeRegistration.h
  binding/TypeRegistry.h
  dispatch/ApiDispatcher.h dispatch/FunctionResult.h dispatch/FunctionRoute.h
  dispatch/HandlerInvoker.h dispatch/HttpMethod.h
  logging/LogRecord.h logging/PluginLog.h
  platform/Mutex.h
  plugin/PluginExport.h
  protocol/CoreValueRelease.h protocol/ProtocolNames.h protocol/RouteMatcher.h
  runtime/CoreApi.h runtime/CoreLink.h runtime/CoreRequests.h runtime/EventPublisher.h
  runtime/EventSubscriptions.h runtime/ExternalRequests.h runtime/HttpRequest.h
  runtime/PluginApiVersion.h runtime/PluginBase.h runtime/PluginIdentity.h
  runtime/RequestError.h runtime/Resource.h runtime/ResourceWatcher.h
  runtime/ServiceProxyTable.h runtime/TelemetrySink.h)
install(FILES ${PROJECT_SOURCE_DIR}/include/PluginAbi.h ${PROJECT_SOURCE_DIR}/include/README.md
        DESTINATION ${QOR_SDK_INCLUDE_DIR})
foreach(_header IN LISTS QOR_SDK_HEADERS)
  get_filename_component(_dir ${_header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${_header} DESTINATION ${QOR_SDK_INCLUDE_DIR}/${_dir})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qor-plugin-sdk RENAME headers.md)

# The libraries a plug-in links (the runtime and the layers under it) under
# short names: QorPlugin::runtime, QorPlugin::dispatch, ...
set(QOR_SDK_LIBRARIES qor_protocol qor_platform qor_logging qor_binding qor_formats
    qor_dispatch qor_runtime)
foreach(_lib IN LISTS QOR_SDK_LIBRARIES)
  string(REGEX REPLACE "^qor_" "" _short ${_lib})
  set_target_properties(${_lib} PROPERTIES EXPORT_NAME ${_short})
endforeach()
set_target_properties(qor_plugin_support PROPERTIES EXPORT_NAME plugin_support)
install(TARGETS ${QOR_SDK_LIBRARIES} qor_plugin_support EXPORT QorPluginTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/qor-plugin)
install(EXPORT QorPluginTargets NAMESPACE QorPlugin:: DESTINATION ${QOR_SDK_CMAKE_DIR})

# Windows: libyaml is the staged static library (scripts/build-mingw-libyaml),
# which an author's machine does not have; it travels with the SDK.
if(WIN32)
  find_library(QOR_SDK_YAML_ARCHIVE NAMES libyaml.a yaml PATHS ${QOR_MINGW_DEPS}/lib NO_DEFAULT_PATH REQUIRED)
  install(FILES ${QOR_SDK_YAML_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME libyaml.a)
endif()

# The tools: the validator wherever the plug-in builds, the host where it is made.
install(TARGETS qor_validate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET qor_host)
  install(TARGETS qor_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QorPluginConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QorPluginConfig.cmake INSTALL_DESTINATION ${QOR_SDK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QorPluginConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QorPluginConfig.cmake ${PROJECT_BINARY_DIR}/QorPluginConfigVersion.cmake
        ${PROJECT_SOURCE_DIR}/cmake/QorPlugin.cmake ${PROJECT_SOURCE_DIR}/cmake/exports.map.in
        ${PROJECT_SOURCE_DIR}/cmake/exports.def.in ${PROJECT_SOURCE_DIR}/cmake/PluginVersion.rc.in
        DESTINATION ${QOR_SDK_CMAKE_DIR})

# The template of a new plug-in project and the script that writes one.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/template DESTINATION ${CMAKE_INSTALL_DATADIR}/qor-plugin-sdk
        USE_SOURCE_PERMISSIONS)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/new-plugin DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME qor-new-plugin)

# Everything the install takes, built in one go:
#   cmake --build --preset default --target qor_sdk && cmake --install build/default --prefix P
add_custom_target(qor_sdk)
add_dependencies(qor_sdk ${QOR_SDK_LIBRARIES} qor_plugin_support qor_validate)
if(TARGET qor_host)
  add_dependencies(qor_sdk qor_host)
endif()

# The 64-bit SDK as a Debian package (cpack -G DEB in build/default):
# installs under /usr, so that find_package(QorPlugin) needs no prefix.
# dpkg-shlibdeps derives what the validator and the host load; the rest is
# what building a plug-in takes (the compiler, CMake and Ninja of the
# template's presets, libyaml's link library, curl for its test script).
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME qor-plugin-sdk)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "${QOR_COPYRIGHT_HOLDER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plug-in SDK: headers, static libraries, CMake package, validator and development host")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QOR_COPYRIGHT_HOLDER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "g++ (>= 4:12), cmake (>= 3.25), ninja-build, libyaml-dev, curl")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  include(CPack)
endif()
