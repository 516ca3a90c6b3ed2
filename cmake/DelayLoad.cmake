# qv_delay_load(target DLL...) - the target loads these system DLLs at the first call into
# each instead of at process start, so a DLL the program needs only after its first window
# costs nothing before it. Windows builds only.
#
# GNU ld has no delay-load switch, so for each DLL dlltool makes a delay-import library
# from the symbols of the system's import library. It sits in a folder of the target's
# own that the linker searches first: every -l<dll> on the target's link line, also one
# a library of ours asks for, then links the delay-loading form. The loader's hooks
# (runtime/DelayLoad.cpp) start GDI+ as its DLL arrives and end the process with a box
# when a DLL or a function is missing.
#
# ld keeps a delay-import thunk only when the thunk itself is referenced, but calls to
# functions declared dllimport (all of the system headers) reference only the address
# cell: before the link, the libraries of the link line are read for the cells they use
# and each one's thunk is asked for (-u); after it, the link map is checked for any thunk
# that was still dropped, which would be a call to address 0.
set(QV_DELAY_LOAD_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/DelayLoadStep.cmake)

find_program(QV_DLLTOOL NAMES ${QV_MINGW_PREFIX}-dlltool dlltool)

function(qv_delay_load target)
  set(dir ${CMAKE_BINARY_DIR}/delayload/${target})
  # A library left from an earlier list would still be found first by the linker.
  file(GLOB old_libs ${dir}/lib*.a)
  foreach(old IN LISTS old_libs)
    get_filename_component(old_name ${old} NAME_WE)
    string(REGEX REPLACE "^lib" "" old_name ${old_name})
    if(NOT old_name IN_LIST ARGN)
      file(REMOVE ${old} ${dir}/${old_name}.symbols ${dir}/${old_name}.def)
    endif()
  endforeach()
  set(libs)
  set(symbol_lists)
  foreach(dll IN LISTS ARGN)
    find_library(QV_IMPORT_LIB_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
    set(out ${dir}/lib${dll}.a)
    add_custom_command(OUTPUT ${out} ${dir}/${dll}.symbols
      COMMAND ${CMAKE_COMMAND} -DSTEP=library -DNM=${CMAKE_NM} -DDLLTOOL=${QV_DLLTOOL}
              -DIMPORT_LIB=${QV_IMPORT_LIB_${dll}} -DDLL=${dll}.dll -DDIR=${dir} -DNAME=${dll}
              -P ${QV_DELAY_LOAD_SCRIPT}
      DEPENDS ${QV_IMPORT_LIB_${dll}} ${QV_DELAY_LOAD_SCRIPT}
      COMMENT "Delay-import library of ${dll}.dll for ${target}" VERBATIM)
    list(APPEND libs ${out})
    list(APPEND symbol_lists ${dir}/${dll}.symbols)
  endforeach()
  add_custom_target(${target}_delay_libs DEPENDS ${libs})
  add_dependencies(${target} ${target}_delay_libs)
  target_link_directories(${target} BEFORE PRIVATE ${dir})

  # The static libraries on the target's link line, ours and transitively.
  set(pending ${target})
  set(seen)
  set(archives)
  while(pending)
    list(POP_FRONT pending t)
    get_target_property(deps ${t} LINK_LIBRARIES)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(d IN LISTS deps)
      if(TARGET ${d} AND NOT d IN_LIST seen)
        list(APPEND seen ${d})
        list(APPEND pending ${d})
        get_target_property(dtype ${d} TYPE)
        if(dtype STREQUAL "STATIC_LIBRARY")
          list(APPEND archives $<TARGET_FILE:${d}>)
        endif()
      endif()
    endforeach()
  endwhile()

  string(REPLACE ";" "|" symbol_arg "${symbol_lists}")
  string(REPLACE ";" "|" archive_arg "${archives}")
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -DSTEP=thunks -DNM=${CMAKE_NM} "-DSYMBOLS=${symbol_arg}"
            "-DINPUTS=${archive_arg}|$<JOIN:$<TARGET_OBJECTS:${target}>,|>" -DOUT=${dir}/thunks.rsp
            -P ${QV_DELAY_LOAD_SCRIPT}
    VERBATIM)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSTEP=check -DMAP=${dir}/link.map -DTARGET_NAME=${target}
            -P ${QV_DELAY_LOAD_SCRIPT}
    VERBATIM)
  target_link_options(${target} PRIVATE "LINKER:@${dir}/thunks.rsp" "LINKER:-Map=${dir}/link.map")
endfunction()
