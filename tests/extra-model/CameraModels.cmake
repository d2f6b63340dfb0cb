# A camera model that exists only for the test models.extra_model: one record more than the
# table of camera models (cmake/CameraModels.cmake) has, in the same form. It behaves like the
# first model (extended mode, its flag) with reports of its own length and a manufacturer text of
# its own, so that whatever still assumes the table's models fails with it. Its expected logs
# and session are in expected/ beside this file.
nembrel_camera_model(extra
  TITLE            Extra
  USB_ID           1209:0001
  MIN_USAGE_PAGE   0xFF00
  ORDER_OFFSET     3000
  FLAG             isPanasonic
  BRING_UP         FULL
  POWER_ON_LENGTH  8
  COMMAND_LENGTH   8
  RELEASE_LENGTH   8
  POWER_OFF        off
  POWER_OFF_LENGTH 8
  NOTICE_LENGTH    0
  INPUT_LENGTH     8
  MANUFACTURER     "Extra Test Optics"
  LOG_MAKER        ON
  LOG_FOUND        "Found Extra camera"
  LOG_POWER_ON     " Extra camera")
