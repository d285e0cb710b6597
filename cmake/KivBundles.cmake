# Programs live in application bundles, `<Name>.app/Contents/MacOS/<exe>` with
# `Contents/Info.plist` beside, and learn who they are and who their
# companions are from that Info.plist.
#
#   kiv_program_bundle(<target> BUNDLE <Name> INFO_PLIST <template>)
#       puts the program of <target> into <Name>.app in the current binary
#       folder and writes its Info.plist from <template> (configure_file with
#       @ONLY; KIV_BUNDLE_EXECUTABLE holds the program's file name, and every
#       KIV_*_XML variable below an escaped form of its KIV_* value).
#   kiv_bundle_dir(<out> <Name>): the bundle folder of <Name>.app.

set(KIV_HOST_APP_BUNDLE_IDENTIFIER "dev.quorin.tolvane" CACHE STRING "The host app's bundle identifier")
set(KIV_APP_LAUNCHER_BUNDLE_IDENTIFIER "dev.quorin.tolvane.appLauncher" CACHE STRING
    "The launcher's bundle identifier, also the name of its XPC service")
# Stands in for the code-signing team: the launcher serves only a host app
# whose bundle carries the same value under TEAM_IDENTIFIER.
set(KIV_TEAM_IDENTIFIER "ZK4Q8RWM3T" CACHE STRING "The developer team written into each bundle's Info.plist")
set(KIV_APP_LAUNCHER_VERSION "1.0.0" CACHE STRING "The launcher's version, compared in the host app's version check")
set(KIV_BUNDLE_VERSION "1" CACHE STRING "CFBundleVersion of the programs")

function(kiv_xml_escape out value)
  string(REPLACE "&" "&amp;" value "${value}")
  string(REPLACE "<" "&lt;" value "${value}")
  string(REPLACE ">" "&gt;" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(kiv_bundle_dir out name)
  set(${out} "${CMAKE_CURRENT_BINARY_DIR}/${name}.app" PARENT_SCOPE)
endfunction()

function(kiv_program_bundle target)
  cmake_parse_arguments(ARG "" "BUNDLE;INFO_PLIST" "" ${ARGN})
  kiv_bundle_dir(bundle ${ARG_BUNDLE})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${bundle}/Contents/MacOS")
  get_target_property(KIV_BUNDLE_EXECUTABLE ${target} OUTPUT_NAME)
  if(NOT KIV_BUNDLE_EXECUTABLE)
    set(KIV_BUNDLE_EXECUTABLE ${target})
  endif()
  foreach(variable KIV_HOST_APP_BUNDLE_IDENTIFIER KIV_APP_LAUNCHER_BUNDLE_IDENTIFIER KIV_TEAM_IDENTIFIER
                   KIV_APP_LAUNCHER_VERSION KIV_BUNDLE_VERSION KIV_BUNDLE_EXECUTABLE)
    kiv_xml_escape(${variable}_XML "${${variable}}")
  endforeach()
  configure_file(${ARG_INFO_PLIST} "${bundle}/Contents/Info.plist" @ONLY)
endfunction()
