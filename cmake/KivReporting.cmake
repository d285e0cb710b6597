# The build's reporting configuration, which the logger's reporting clients
# (LoggingService) read from the Info.plist of the program that reports.
# Empty (the default) leaves the clients inert. Programs write these into
# their Info.plist with kiv_reporting_info_plist_entries(); keys travel in a
# header, never in a URL.
set(KIV_CRASH_REPORTING_ENDPOINT "" CACHE STRING
    "Crash reporting endpoint, https://<public key>@<host>/<project>")
set(KIV_ERROR_REPORTING_ENDPOINT "" CACHE STRING "Error reporting endpoint (https URL)")
set(KIV_ERROR_REPORTING_API_KEY "" CACHE STRING "Error reporting API key")
set(KIV_ANALYTICS_ENDPOINT "" CACHE STRING "Analytics events endpoint (https URL)")
set(KIV_ANALYTICS_CLIENT_KEY "" CACHE STRING "Analytics client key")

# Sets <out> to the Info.plist <key>/<string> pairs of the configured values.
function(kiv_reporting_info_plist_entries out)
  set(entries "")
  foreach(pair
      "CrashReportingEndpoint=KIV_CRASH_REPORTING_ENDPOINT"
      "ErrorReportingEndpoint=KIV_ERROR_REPORTING_ENDPOINT"
      "ErrorReportingAPIKey=KIV_ERROR_REPORTING_API_KEY"
      "AnalyticsEndpoint=KIV_ANALYTICS_ENDPOINT"
      "AnalyticsClientKey=KIV_ANALYTICS_CLIENT_KEY")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 key)
    list(GET pair 1 variable)
    set(value "${${variable}}")
    if(NOT value STREQUAL "")
      string(REPLACE "&" "&amp;" value "${value}")
      string(REPLACE "<" "&lt;" value "${value}")
      string(REPLACE ">" "&gt;" value "${value}")
      string(APPEND entries "\t<key>${key}</key>\n\t<string>${value}</string>\n")
    endif()
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()
