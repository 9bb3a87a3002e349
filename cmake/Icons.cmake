# The application's icon: the SVG of packaging/, and PNGs at 48, 128 and 256 pixels rendered from
# it at build time with rsvg-convert. ZVK_ICON_PNGS lists the PNGs (the window embeds them).
set(ZVK_APP_ID io.github.zvk_switcher.ZvkSwitcher)
set(ZVK_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/${ZVK_APP_ID}.svg)
set(ZVK_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
# Required where packages are made; elsewhere (a Windows build) the window goes without them.
if(WIN32)
  find_program(RSVG_CONVERT rsvg-convert)
else()
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
endif()
set(ZVK_ICON_PNGS)
if(NOT RSVG_CONVERT)
  add_custom_target(zvk_icons)
  return()
endif()
foreach(size 48 128 256)
  set(png ${ZVK_ICON_DIR}/${size}x${size}/${ZVK_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZVK_ICON_DIR}/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZVK_ICON_SVG}
    DEPENDS ${ZVK_ICON_SVG}
    COMMENT "Icon at ${size} pixels")
  list(APPEND ZVK_ICON_PNGS ${png})
endforeach()
add_custom_target(zvk_icons DEPENDS ${ZVK_ICON_PNGS})
