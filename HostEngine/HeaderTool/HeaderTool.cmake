# host_engine_reflect(<target> <module name> <header folders...>)
function(host_engine_reflect TARGET MODULE)
  set(GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/Generated/${MODULE})
  set(HEADERS)
  foreach(DIR ${ARGN})
    file(GLOB_RECURSE FOUND CONFIGURE_DEPENDS ${DIR}/*.h)
    list(APPEND HEADERS ${FOUND})
  endforeach()
  set(OUTPUTS)
  foreach(H ${HEADERS})
    get_filename_component(BASE ${H} NAME_WE)
    list(APPEND OUTPUTS ${GEN_DIR}/${BASE}.generated.h)
  endforeach()
  add_custom_command(OUTPUT ${OUTPUTS}
    COMMAND HeaderTool ${MODULE} ${GEN_DIR} ${HEADERS}
    DEPENDS HeaderTool ${HEADERS}
    COMMENT "Generating reflection code for ${MODULE}"
    VERBATIM)
  target_sources(${TARGET} PRIVATE ${OUTPUTS})
  target_include_directories(${TARGET} PUBLIC ${GEN_DIR})
endfunction()
