# The viewer's libraries, one per layer, from the bottom up:
#
#   veln_base      base/                       the C++ library, POSIX, libpng
#   veln_render    render/                     base, GL
#   veln_camera    camera/                     render, base
#   veln_terrain   terrain/                    camera, render, base, GDAL
#   veln_console   console/                    render, base
#   veln_sound     sound/                      base, OpenAL
#   veln_video     video/                      base, FFmpeg's libraries, threads
#   veln_app       app/, app/commands/         everything above, GLFW, X11
#
# A layer's headers are included as "layer/Name.h". Each library is given
# only the include roots of itself and the layers it links, so an include
# that runs back up a layer does not compile. An include root is a folder of
# the build holding one link, named like the layer, to the layer's folder:
# the repository root itself, which holds every layer, is never on the path.
#
# veln_add_layers() defines the targets (the fuzz project calls it too);
# VELN_LAYERS lists them from the bottom up.

set(VELN_LAYERS base render camera terrain console sound video app)

function(veln_layer name)
  cmake_parse_arguments(LAYER "" "" "FOLDERS;DEPENDS;LINK" ${ARGN})
  set(sources "")
  foreach(folder ${name} ${LAYER_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${VELN_ROOT}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(REMOVE_ITEM sources ${VELN_ROOT}/app/main.cpp)
  add_library(veln_${name} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${VELN_ROOT}/${name} ${root}/${name} SYMBOLIC)
  target_include_directories(veln_${name} PUBLIC ${root})
  foreach(dependency ${LAYER_DEPENDS})
    target_link_libraries(veln_${name} PUBLIC veln_${dependency})
  endforeach()
  target_link_libraries(veln_${name} PUBLIC ${LAYER_LINK})
endfunction()

function(veln_add_layers)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  find_package(X11 REQUIRED)
  pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
  pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
  pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
  pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
  pkg_check_modules(ALUT REQUIRED IMPORTED_TARGET freealut)
  pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
  # Films: H.264 in MP4 through FFmpeg's libraries, called as libraries.
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
  # Georeferenced maps (a GDAL VRT beside the heightmap) are read with GDAL
  # and transformed to latitude and longitude through its OSR layer.
  find_package(GDAL CONFIG QUIET)
  if(NOT GDAL_FOUND)
    find_package(GDAL REQUIRED)
  endif()

  veln_layer(base LINK PkgConfig::PNG Threads::Threads)
  veln_layer(render DEPENDS base LINK PkgConfig::GLEW PkgConfig::GLU OpenGL::GL)
  veln_layer(camera DEPENDS render base)
  veln_layer(terrain DEPENDS camera render base LINK GDAL::GDAL)
  veln_layer(console DEPENDS render base)
  veln_layer(sound DEPENDS base LINK PkgConfig::ALUT PkgConfig::OPENAL)
  veln_layer(video DEPENDS base LINK PkgConfig::FFMPEG Threads::Threads)
  veln_layer(app FOLDERS app/commands DEPENDS terrain console sound video camera render base
             LINK PkgConfig::GLFW3 X11::X11)

  # The patch errors must round exactly as the one-patch form does, whatever
  # instructions the processor offers: no fused multiply-adds there.
  set_source_files_properties(${VELN_ROOT}/terrain/PatchErrors.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

  # The whole viewer for programs, tests and benchmarks. Console commands
  # register themselves from static constructors that nothing else
  # references, so the application's archive is linked whole; the layers
  # below come in through it as usual.
  add_library(veln_whole INTERFACE)
  target_link_libraries(veln_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,veln_app>")
endfunction()
