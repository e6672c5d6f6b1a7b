# One static library per module. A module is a folder of src/ (its `internal/` folder included,
# its other subfolders being modules of their own); its layer is its top folder, and it names the
# modules it uses, and only those may be included by its files. scripts/check-modules checks this, that the
# graph has no cycle, and that no module uses one of a higher layer.
#
#   quorvel_module(formats/json
#     USES base/value base/errors           # modules, by folder
#     LIBS fmt::fmt                         # third-party targets
#     TEST_USES formats/domain/stored       # further modules its tests may use
#     TEST_LIBS PkgConfig::ICU)             # further libraries its tests use
#
# A module's layer is the top folder of its path (src/ itself is the entry). The library's target
# is the folder with "/" turned into "_" and "qv_" in front (qv_formats_json). A folder with only
# headers becomes an interface library.

# The layers, bottom up, each the top folder of src/ that holds its modules; a module uses only
# modules of its own layer and of those below.
#   base       the data tree and what every reader shares, encodings, errors, files, the platform,
#              threads
#   formats    one module per format (bytes become data), the language catalog, the result
#              records (domain); a reader knows no comparison
#   detection  format, language and content recognisers, and sources (a path becomes a payload);
#              neither uses an engine
#   core       the sequence-diff core and the small text pieces that engines and faces share
#   engines    the comparisons, merges and patches
#   dispatch   the registry's table of modes, the runner, the request, the batch run
#   face       the command line, the terminal reports, export, patch output
#   entry      the process entry (src/ itself)
set(QUORVEL_LAYERS base formats detection core engines dispatch face entry)

set(QUORVEL_TEST_SHARDS 4 CACHE STRING "CTest tests each unit-test executable is split into")

define_property(GLOBAL PROPERTY QUORVEL_MODULES BRIEF_DOCS "modules" FULL_DOCS "every module folder")

function(quorvel_module_target out folder)
  if(folder STREQUAL ".")
    set(${out} "qv_entry" PARENT_SCOPE)  # the root of src/: the process entry
    return()
  endif()
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "qv_${name}" PARENT_SCOPE)
endfunction()

# The layer of a module: the top folder of its path, "entry" for src/ itself.
function(quorvel_layer_of out folder)
  if(folder STREQUAL ".")
    set(${out} "entry" PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*" "" top "${folder}")
    set(${out} "${top}" PARENT_SCOPE)
  endif()
endfunction()

# One precompiled header for every module library (cmake/lib_prelude.hpp), built with their flags.
function(quorvel_lib_prelude)
  add_library(qv_lib_prelude OBJECT "${PROJECT_SOURCE_DIR}/cmake/lib_prelude.cpp")
  target_link_libraries(qv_lib_prelude PRIVATE fmt::fmt)
  target_precompile_headers(qv_lib_prelude PRIVATE "${PROJECT_SOURCE_DIR}/cmake/lib_prelude.hpp")
endfunction()

function(quorvel_module folder)
  cmake_parse_arguments(PARSE_ARGV 1 M "" "" "USES;LIBS;TEST_USES;TEST_LIBS")
  if(M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorvel_module(${folder}): unknown arguments ${M_UNPARSED_ARGUMENTS} (the layer is the top folder)")
  endif()
  quorvel_layer_of(M_LAYER "${folder}")
  if(NOT M_LAYER IN_LIST QUORVEL_LAYERS)
    message(FATAL_ERROR "quorvel_module(${folder}): its top folder must be one of the layers ${QUORVEL_LAYERS}")
  endif()
  quorvel_module_target(target "${folder}")
  if(folder STREQUAL ".")
    set(dir "${PROJECT_SOURCE_DIR}/src")
  else()
    set(dir "${PROJECT_SOURCE_DIR}/src/${folder}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/internal/*.cpp")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/src/main\\.cpp$")  # main() is the executable's own
  set(uses "")
  foreach(used ${M_USES})
    quorvel_module_target(used_target "${used}")
    list(APPEND uses ${used_target})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${uses} ${M_LIBS})
    # A module's files share most of their headers and template instances: compiled together
    # in batches they cost about half as much.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    target_precompile_headers(${target} REUSE_FROM qv_lib_prelude)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${uses} ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORVEL_MODULES "${folder}")
  set_property(GLOBAL PROPERTY "QUORVEL_LAYER_${folder}" "${M_LAYER}")
  set_property(GLOBAL PROPERTY "QUORVEL_USES_${folder}" "${M_USES}")
  set_property(GLOBAL PROPERTY "QUORVEL_TEST_USES_${folder}" "${M_TEST_USES}")
  set_property(GLOBAL PROPERTY "QUORVEL_TEST_LIBS_${folder}" "${M_TEST_LIBS}")
endfunction()

# Writes the declared graph as JSON for scripts/check-modules:
# {"layers": [bottom ... top], "modules": {"folder": {"layer": ..., "uses": [...], "test_uses": [...]}}}.
function(quorvel_write_module_graph path)
  get_property(modules GLOBAL PROPERTY QUORVEL_MODULES)
  list(SORT modules)
  set(layer_list "")
  foreach(layer ${QUORVEL_LAYERS})
    list(APPEND layer_list "\"${layer}\"")
  endforeach()
  list(JOIN layer_list ", " layer_text)
  set(text "{\"layers\": [${layer_text}],\n \"modules\": {")
  set(first TRUE)
  foreach(folder ${modules})
    get_property(layer GLOBAL PROPERTY "QUORVEL_LAYER_${folder}")
    get_property(uses GLOBAL PROPERTY "QUORVEL_USES_${folder}")
    get_property(test_uses GLOBAL PROPERTY "QUORVEL_TEST_USES_${folder}")
    set(use_list "")
    foreach(u ${uses})
      list(APPEND use_list "\"${u}\"")
    endforeach()
    list(JOIN use_list ", " use_text)
    set(test_list "")
    foreach(u ${test_uses})
      list(APPEND test_list "\"${u}\"")
    endforeach()
    list(JOIN test_list ", " test_text)
    if(NOT first)
      string(APPEND text ",")
    endif()
    set(first FALSE)
    string(APPEND text "\n  \"${folder}\": {\"layer\": \"${layer}\", \"uses\": [${use_text}], \"test_uses\": [${test_text}]}")
  endforeach()
  string(APPEND text "\n}}\n")
  file(WRITE "${path}.new" "${text}")
  file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.new")
endfunction()

# One test executable per layer (a top-level folder of src/), from every *_test.cpp below it,
# linked with every module below it. Tests build without optimisation and as unity builds: they are most of
# the build's cost and run in seconds either way.
function(quorvel_test_executables)
  # One precompiled header for all of them. Reusing it needs the same flags and definitions
  # everywhere; a test executable whose libraries add definitions gets GCC's invalid-PCH warning.
  add_library(qv_test_prelude OBJECT "${PROJECT_SOURCE_DIR}/cmake/test_prelude.cpp")
  target_link_libraries(qv_test_prelude PRIVATE GTest::gtest fmt::fmt)
  target_compile_options(qv_test_prelude PRIVATE ${QUORVEL_TEST_OPTIONS})
  target_precompile_headers(qv_test_prelude PRIVATE "${PROJECT_SOURCE_DIR}/cmake/test_prelude.hpp")
  get_property(modules GLOBAL PROPERTY QUORVEL_MODULES)
  set(tops "")
  foreach(folder ${modules})
    string(REGEX REPLACE "/.*" "" top "${folder}")
    if(NOT top STREQUAL ".")
      list(APPEND tops ${top})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES tops)
  foreach(top ${tops})
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${top}/*_test.cpp")
    if(NOT tests)
      continue()
    endif()
    set(links "")
    foreach(folder ${modules})
      if(folder STREQUAL top OR folder MATCHES "^${top}/")
        quorvel_module_target(t "${folder}")
        list(APPEND links ${t})
        get_property(test_uses GLOBAL PROPERTY "QUORVEL_TEST_USES_${folder}")
        foreach(u ${test_uses})
          quorvel_module_target(ut "${u}")
          list(APPEND links ${ut})
        endforeach()
        get_property(test_libs GLOBAL PROPERTY "QUORVEL_TEST_LIBS_${folder}")
        list(APPEND links ${test_libs})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    add_executable(${top}_tests ${tests})
    target_link_libraries(${top}_tests PRIVATE ${links} GTest::gtest GTest::gtest_main)
    target_compile_options(${top}_tests PRIVATE ${QUORVEL_TEST_OPTIONS})
    target_precompile_headers(${top}_tests REUSE_FROM qv_test_prelude)
    set_target_properties(${top}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # A few shards per executable instead of one process per test: starting a sanitized test
    # binary costs more than most tests, and CI has two cores.
    foreach(shard RANGE 1 ${QUORVEL_TEST_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${top}_tests_${shard}_of_${QUORVEL_TEST_SHARDS} COMMAND ${top}_tests --gtest_brief=1)
      set_tests_properties(${top}_tests_${shard}_of_${QUORVEL_TEST_SHARDS} PROPERTIES TIMEOUT 600
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${QUORVEL_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  endforeach()
endfunction()
