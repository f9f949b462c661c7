# tarn_add_module(NAME MAP map-file LIBRARY core-library [LINK_OPTIONS option...])
# A library the launcher loads at run time by bare name: NAME.so in the output folder, built from the
# module.cpp beside the calling CMakeLists.txt and its core library, exporting only what its version
# script names.
function(tarn_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 M "" "MAP;LIBRARY" "LINK_OPTIONS")
  add_library(${name} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/module.cpp)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${M_MAP})
  target_compile_options(${name} PRIVATE ${TARN_WARNINGS})
  target_link_options(${name} PRIVATE -Wl,--version-script=${M_MAP} ${M_LINK_OPTIONS})
  target_link_libraries(${name} PRIVATE ${M_LIBRARY})
endfunction()
