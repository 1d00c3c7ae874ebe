# tessel_panel_resources(<target>): the program's resources: its version block, its icon (128), its drop
# cursors (102 move, 103 copy) and the embedded string tables and skins. Types 14 and 12 are the icon and
# cursor groups.
function(tessel_panel_resources target)
  set(folder ${TESSEL_ROOT}/panel/resources)
  tessel_add_resource(${target} 1 VERSION ${folder}/TesselPanel.version)
  tessel_add_resource(${target} 128 14 ${folder}/TesselPanel.ico)
  tessel_add_resource(${target} 102 12 ${folder}/DropMove.cur)
  tessel_add_resource(${target} 103 12 ${folder}/DropCopy.cur)
  tessel_add_resource(${target} APP_STRINGS VOSKXML ${folder}/StringTables.xml)
  tessel_add_resource(${target} FRAMEWORK_STRINGS VOSKXML ${folder}/FrameworkStrings.xml)
  tessel_add_resource(${target} APP_SKINS VOSKXML ${folder}/Skins.xml)
endfunction()
