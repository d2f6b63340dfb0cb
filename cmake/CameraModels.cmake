# The camera models the library drives: one record each, the one place that says what differs
# between them. Everything else is generated from these records (cmake/CameraModelsGenerate.cmake):
# the C/C++ table CameraModels.h (with the ids' CameraIds.h), the udev rule, the postinst, the
# test kit's Java Model enum, the example host's model names, and the model names the tool, the
# simulated camera and the real-stack cameras take. Adding a model is one record here and its
# three expected files in tests/camera/expected/; what each key means for a new model, and the
# recipe: CONTRIBUTING.md, "A camera model". Numbers may be written in decimal or in hex (0x...).
# A record's log texts (LOG_FOUND, LOG_POWER_ON) are never changed once released: stored logs
# and the expected logs hold them (docs/frozen.md).

nembrel_camera_model(panasonic
  TITLE            Panasonic
  USB_ID           04da:091a
  MIN_USAGE_PAGE   2
  ORDER_OFFSET     0
  FLAG             isPanasonic
  BRING_UP         FULL
  POWER_ON_LENGTH  2
  COMMAND_LENGTH   2
  RELEASE_LENGTH   2
  POWER_OFF        off
  POWER_OFF_LENGTH 2
  NOTICE_LENGTH    0
  INPUT_LENGTH     64
  MANUFACTURER     "Panasonic"
  LOG_MAKER        ON
  LOG_FOUND        "Found Panasonic camera"
  LOG_POWER_ON     " Panasonic camera")

nembrel_camera_model(somia
  TITLE            Somia
  USB_ID           301c:da11
  MIN_USAGE_PAGE   2
  ORDER_OFFSET     1000
  FLAG             isSomia
  BRING_UP         POWER
  POWER_ON_LENGTH  16
  COMMAND_LENGTH   2
  RELEASE_LENGTH   14
  POWER_OFF        release
  POWER_OFF_LENGTH 16
  NOTICE_LENGTH    7
  INPUT_LENGTH     16
  MANUFACTURER     ""
  LOG_MAKER        OFF
  LOG_FOUND        "Found Somia camera"
  LOG_POWER_ON     " Somia camera")

# The log's texts that name the models together: fixed by the log format (stored logs and the
# tools that read them expect them), so a new model does not change them (docs/frozen.md).
set(NEMBREL_LOG_NO_CAMERA "Devices %d but no Panasonic/Somia device!")
set(NEMBREL_LOG_ORDER_NUMBER "Panasonic/Somia Order number  %d.")
