# One module named by its folder; it builds on the modules that
# LAYER_CHECK_DEPS_<Name> and LAYER_CHECK_PRIVATE_DEPS_<Name> list (commas
# between names).
get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
string(REPLACE "," ";" deps "${LAYER_CHECK_DEPS_${name}}")
string(REPLACE "," ";" private_deps "${LAYER_CHECK_PRIVATE_DEPS_${name}}")
kiv_module(${name} SOURCES ${CMAKE_SOURCE_DIR}/Empty.cpp DEPS ${deps})
target_link_libraries(${name} PRIVATE ${private_deps})
