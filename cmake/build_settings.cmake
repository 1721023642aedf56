# Product constants live in build-settings.json so the local service reads the
# same values; each one can still be overridden as a cache variable.
file(READ "${PROJECT_SOURCE_DIR}/build-settings.json" _settings)
foreach(_pair IN ITEMS version:VERSION maker_domain:MAKER_DOMAIN endpoint_host:ENDPOINT_HOST
                      keys_page:KEYS_PAGE key_prefix:KEY_PREFIX)
  string(REPLACE ":" ";" _kv "${_pair}")
  list(GET _kv 0 _json_key)
  list(GET _kv 1 _var)
  string(JSON _value GET "${_settings}" "${_json_key}")
  set(KELVRA_${_var} "${_value}" CACHE STRING "Build setting ${_json_key}")
endforeach()

string(LENGTH "${KELVRA_KEY_PREFIX}" _prefix_len)
if(NOT _prefix_len EQUAL 9)
  message(FATAL_ERROR "KELVRA_KEY_PREFIX must be nine characters, got '${KELVRA_KEY_PREFIX}'")
endif()

# The usage member is the maker's domain with its labels reversed, plus "/usage".
string(REPLACE "." ";" _labels "${KELVRA_MAKER_DOMAIN}")
list(REVERSE _labels)
list(JOIN _labels "." _reversed)
set(KELVRA_USAGE_MEMBER "${_reversed}/usage" CACHE STRING "Result metadata member holding usage")

configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in"
               "${PROJECT_BINARY_DIR}/generated/build_settings.h" @ONLY)
# The values this build was made with, overrides included, for the local
# service and the test scripts to read.
set(KELVRA_SETTINGS_FILE "${PROJECT_BINARY_DIR}/generated/build-settings.json")
configure_file("${PROJECT_SOURCE_DIR}/cmake/build-settings.json.in" "${KELVRA_SETTINGS_FILE}" @ONLY)
