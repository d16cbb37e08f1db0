// The frame's camera, lighting and post-processing settings (612 bytes, offsets in comments).
#ifndef RAYTRACING_PARAMS_GLSL
#define RAYTRACING_PARAMS_GLSL

#define RAYTRACING_PARAMS_MEMBERS \
    layout(row_major) mat4 view;            /*   0 */ \
    layout(row_major) mat4 viewI;           /*  64 */ \
    layout(row_major) mat4 projection;      /* 128 */ \
    layout(row_major) mat4 projectionI;     /* 192 */ \
    layout(row_major) mat4 viewProj;        /* 256 */ \
    layout(row_major) mat4 prevViewProj;    /* 320 */ \
    vec4 cameraU;                           /* 384 */ \
    vec4 cameraV;                           /* 400 */ \
    vec4 cameraW;                           /* 416 */ \
    vec4 viewport;                          /* 432 */ \
    vec4 resolution;                        /* 448 */ \
    vec4 ambientBaseColor;                  /* 464 */ \
    vec4 ambientNoGIColor;                  /* 480 */ \
    vec4 eyeLightDiffuseColor;              /* 496 */ \
    vec4 eyeLightSpecularColor;             /* 512 */ \
    vec2 pixelJitter;                       /* 528 */ \
    float fovRadians;                       /* 536 */ \
    float nearDist;                         /* 540 */ \
    float farDist;                          /* 544 */ \
    float giDiffuseStrength;                /* 548 */ \
    float giBackgroundStrength;             /* 552 */ \
    float motionBlurStrength;               /* 556 */ \
    float tonemapExposure;                  /* 560 */ \
    float tonemapWhite;                     /* 564 */ \
    float tonemapBlack;                     /* 568 */ \
    uint diSamples;                         /* 572 */ \
    uint giSamples;                         /* 576 */ \
    uint diReproject;                       /* 580 */ \
    uint giReproject;                       /* 584 */ \
    uint binaryLockMask;                    /* 588 */ \
    uint maxLights;                         /* 592 */ \
    uint motionBlurSamples;                 /* 596 */ \
    uint lightsCount;                       /* 600 */ \
    uint interleavedRastersCount;           /* 604 */ \
    int visualizationMode;                  /* 608 */

#endif
