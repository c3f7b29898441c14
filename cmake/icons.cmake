# quint_icon_pngs(OUT_VAR DIR SIZE...): build rules that draw packaging/quintvale.svg as a
# SIZE x SIZE PNG in DIR/SIZE/quintvale.png for every SIZE (librsvg2-bin's rsvg-convert);
# OUT_VAR gets the PNGs' paths. Needs RSVG_CONVERT found.
function(quint_icon_pngs out_var dir)
  set(svg ${CMAKE_SOURCE_DIR}/packaging/quintvale.svg)
  set(pngs)
  foreach(size ${ARGN})
    set(png ${dir}/${size}/quintvale.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg} VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
