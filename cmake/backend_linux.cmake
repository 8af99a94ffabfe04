# The Linux backend. The services behind the commands (paths, processes, links; GIO for links)
file(GLOB DROVANTA_LINUX_SOURCES CONFIGURE_DEPENDS src/platform/linux/*.cpp)
add_library(drovanta_platform STATIC ${DROVANTA_LINUX_SOURCES})
target_compile_options(drovanta_platform PRIVATE ${DROVANTA_WARNINGS})
target_link_libraries(drovanta_platform PUBLIC drovanta_core_services PkgConfig::GTK)

# ... and the shell: GTK 3 window, WebKitGTK 4.1 web view, dialogs, the bridge's transport.
file(GLOB DROVANTA_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cpp)
set(WINDOW_ICON_CPP ${CMAKE_BINARY_DIR}/generated/window_icon_png.cpp)
add_custom_command(
  OUTPUT ${WINDOW_ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/data/icons/32x32.png -DOUTPUT=${WINDOW_ICON_CPP}
          -DNAMESPACE=drovanta::gtk_shell -DFUNCTION=window_icon_png
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/32x32.png ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding the window icon")
add_library(drovanta_shell STATIC ${DROVANTA_SHELL_SOURCES} ${WINDOW_ICON_CPP})
target_compile_options(drovanta_shell PRIVATE ${DROVANTA_WARNINGS})
target_link_libraries(drovanta_shell PUBLIC drovanta_host drovanta_platform)
# Automation reports the version in parts.
target_compile_definitions(drovanta_shell PRIVATE DROVANTA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                           DROVANTA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
                           DROVANTA_VERSION_PATCH=${PROJECT_VERSION_PATCH})

# What the executable carries on Linux: a 1 MiB main thread stack, as on Windows, so a deep
# call on the main thread fails the same way on both; a desktop entry and icons installed beside it.
function(drovanta_finish_executable target)
  target_link_options(${target} PRIVATE -Wl,-z,stack-size=1048576)
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  install(FILES data/drovanta-launcher.desktop DESTINATION share/applications OPTIONAL)
  foreach(size 32 128 256)
    install(FILES data/icons/${size}x${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME drovanta-launcher.png OPTIONAL)
  endforeach()
endfunction()
