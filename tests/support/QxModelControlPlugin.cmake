# The ALSA control plug-in for mixer tests (QxModelControlPlugin.c). Programs
# outside the build (amixer) load it too, so it is built without sanitizers;
# -DPIC makes it export its entry under the versioned name ALSA looks up.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QX_MODELCTL_ALSA REQUIRED IMPORTED_TARGET alsa)
add_library(qxmodelctl MODULE ${CMAKE_CURRENT_LIST_DIR}/QxModelControlPlugin.c)
set_target_properties(qxmodelctl PROPERTIES COMPILE_OPTIONS "-g" LINK_OPTIONS "" C_STANDARD 99
                                            PREFIX "libasound_module_ctl_")
target_compile_definitions(qxmodelctl PRIVATE PIC)
target_link_libraries(qxmodelctl PRIVATE PkgConfig::QX_MODELCTL_ALSA)
# Tests that load it link this, which gives them its path as QX_MODEL_CTL_PLUGIN.
add_library(qxmodelctlpath INTERFACE)
target_compile_definitions(qxmodelctlpath INTERFACE QX_MODEL_CTL_PLUGIN="$<TARGET_FILE:qxmodelctl>")
add_dependencies(qxmodelctlpath qxmodelctl)
