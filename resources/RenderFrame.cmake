# Renders one frame of the joint scene with POV-Ray into the current working
# directory, keeping POV-Ray's banner out of the build log unless it fails.
# Called with -D POVRAY, SCENE, FRAME, WIDTH, HEIGHT, OUTPUT (a file name).
#
# Anti-aliased, shadowless, no radiosity: the 24 frames render in seconds.
# POV-Ray only writes below its working directory, hence the bare file name.
execute_process(
    COMMAND ${POVRAY} -D -V +FP +A0.08 +AM2 +R3 +W${WIDTH} +H${HEIGHT} +I${SCENE} +O${OUTPUT}
        Declare=Frame=${FRAME}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE log
    ERROR_VARIABLE log)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "POV-Ray failed on frame ${FRAME} of ${SCENE}:\n${log}")
endif()
