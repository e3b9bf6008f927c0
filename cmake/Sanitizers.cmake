# QUOREL_SANITIZE: empty, "address,undefined" or "thread".
set(QUOREL_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize=...)")
if(QUOREL_SANITIZE)
    add_compile_options(-fsanitize=${QUOREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${QUOREL_SANITIZE})
endif()
