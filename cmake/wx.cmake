# Imported targets for wxWidgets: wx::base (base, net, xml) and wx::gui (core, webview on top of base).
execute_process(COMMAND wx-config --cxxflags base,net,xml OUTPUT_VARIABLE _wx_base_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND wx-config --libs base,net,xml OUTPUT_VARIABLE _wx_base_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND wx-config --cxxflags core,webview,base OUTPUT_VARIABLE _wx_gui_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND wx-config --libs core,webview,base OUTPUT_VARIABLE _wx_gui_libs OUTPUT_STRIP_TRAILING_WHITESPACE)

function(_tarn_wx_target name cflags libs)
  separate_arguments(_c UNIX_COMMAND "${cflags}")
  separate_arguments(_l UNIX_COMMAND "${libs}")
  set(_incs)
  set(_defs)
  set(_opts)
  foreach(f IN LISTS _c)
    if(f MATCHES "^-I(.*)")
      list(APPEND _incs "${CMAKE_MATCH_1}")
    elseif(f MATCHES "^-D(.*)")
      list(APPEND _defs "${CMAKE_MATCH_1}")
    else()
      list(APPEND _opts "${f}")
    endif()
  endforeach()
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_incs}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_incs}"
    INTERFACE_COMPILE_DEFINITIONS "${_defs}"
    INTERFACE_COMPILE_OPTIONS "${_opts}"
    INTERFACE_LINK_LIBRARIES "${_l}")
endfunction()

_tarn_wx_target(wx::base "${_wx_base_cflags}" "${_wx_base_libs}")
_tarn_wx_target(wx::gui "${_wx_gui_cflags}" "${_wx_gui_libs}")
