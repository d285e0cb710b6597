# Fetches the highlight.js browser build and its xcode stylesheet from the npm
# registry (package @highlightjs/cdn-assets) and checks them against their
# pinned hashes. Run as a script at build time:
#   cmake -DVERSION=<v> -DOUTPUT_DIR=<dir> -DSCRIPT_SHA256=<h> -DSTYLESHEET_SHA256=<h> -P FetchHighlightJS.cmake
# Writes <dir>/highlight.min.js and <dir>/xcode.min.css.
foreach(variable VERSION OUTPUT_DIR SCRIPT_SHA256 STYLESHEET_SHA256)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "FetchHighlightJS.cmake needs -D${variable}=...")
  endif()
endforeach()

find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "npm is needed to fetch highlight.js ${VERSION}; the test command installs it.")
endif()

set(work "${OUTPUT_DIR}/npm-pack")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(
  COMMAND "${NPM}" pack "@highlightjs/cdn-assets@${VERSION}" --silent --pack-destination "${work}"
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
file(GLOB tarball "${work}/*.tgz")
if(NOT status EQUAL 0 OR NOT tarball)
  message(FATAL_ERROR "npm pack @highlightjs/cdn-assets@${VERSION} failed (${status}):\n${output}${errors}")
endif()
file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${work}"
     PATTERNS package/highlight.min.js package/styles/xcode.min.css)

function(check_and_install source expected name)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "The package has no ${name}.")
  endif()
  file(SHA256 "${source}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${name} of highlight.js ${VERSION} has SHA-256 ${actual}, expected ${expected}.")
  endif()
  file(COPY_FILE "${source}" "${OUTPUT_DIR}/${name}")
endfunction()
check_and_install("${work}/package/highlight.min.js" "${SCRIPT_SHA256}" highlight.min.js)
check_and_install("${work}/package/styles/xcode.min.css" "${STYLESHEET_SHA256}" xcode.min.css)
file(REMOVE_RECURSE "${work}")
