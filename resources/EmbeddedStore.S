// The packed picture store, taken into the executable as it is. The C++ side
// sees only the two bounds below.
    .section .rodata.pictureStore, "a"
    .balign 16
    .globl pictureStoreBegin
    .hidden pictureStoreBegin
    .type pictureStoreBegin, @object
pictureStoreBegin:
    .incbin PICTURE_STORE_FILE
    .globl pictureStoreEnd
    .hidden pictureStoreEnd
pictureStoreEnd:
    .size pictureStoreBegin, pictureStoreEnd - pictureStoreBegin

    // No executable stack for the program because of this file.
    .section .note.GNU-stack, "", @progbits
