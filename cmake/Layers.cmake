# The layers of the code and the one direction they use each other in.
#
# Each layer is a folder and a static library. A layer's include directory is
# a folder in the build tree that holds a symbolic link to that layer's
# source folder and nothing else; it reaches the headers of the layers below
# through its links to them (PUBLIC, so the include directories come along).
# A header of a layer it does not link is not found, so a wrong-way include
# fails the build. tests/check_layers.cmake checks the includes of every
# source against the same graph, as the build writes it to layers/graph.txt.

set(KELVORN_LAYER_VIEWS ${PROJECT_BINARY_DIR}/layers)
file(WRITE ${KELVORN_LAYER_VIEWS}/graph.txt "")

# kelvorn_source_view(<name> <folder>...): a folder in the build tree holding
# links to just these source folders (relative to the source root), for an
# include directory; its path is set in <name>_VIEW.
function(kelvorn_source_view name)
  set(view ${KELVORN_LAYER_VIEWS}/${name})
  foreach(folder ${ARGN})
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  set(${name}_VIEW ${view} PARENT_SCOPE)
endfunction()

# kelvorn_layer(<target> <folder> [DEPENDS <lower layer target>...]): the
# library of a folder's *.cpp (main.cpp, a program, aside), linked to the
# layers it uses.
function(kelvorn_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${sources})
  kelvorn_source_view(${target} ${folder})
  target_include_directories(${target} PUBLIC ${${target}_VIEW})
  target_link_libraries(${target} PUBLIC ${arg_DEPENDS} kv_sanitizers)
  kelvorn_warnings(${target})
  set_target_properties(${target} PROPERTIES KELVORN_FOLDERS ${folder})
  # The graph for the include check: a layer's folder, then the folders it uses.
  set(uses "")
  foreach(dependency ${arg_DEPENDS})
    get_target_property(folders ${dependency} KELVORN_FOLDERS)
    list(APPEND uses ${folders})
  endforeach()
  list(JOIN uses " " uses)
  file(APPEND ${KELVORN_LAYER_VIEWS}/graph.txt "${folder}: ${uses}\n")
endfunction()
