# The camera models the library drives: one record each, the one place that says what differs
# between them. Everything else is generated from these records (cmake/CameraModelsGenerate.cmake):
# the C/C++ table CameraModels.h (with the ids' CameraIds.h), the udev rule, the postinst, the
# test kit's Java Model enum, and the model names the tool, the simulated camera and the
# real-stack cameras take. Adding a model is one record here and its expected session logs.
#
# Keys of a record:
#   (first word)     the model's name as the tool's --simulate=, SIMCAM, the real-stack cameras'
#                    --model and the test kit take it (lowercase; the Java constant is its
#                    uppercase)
#   TITLE            how texts name it ("Panasonic": "Found Panasonic camera", the tool's lines)
#   USB_ID           vendor:product, four lowercase hex digits each, as sysfs and udev show them
#   MIN_USAGE_PAGE   entries of a lower usage page are never chosen, whatever their ids: the
#                    camera's vendor-defined collection has a page of its own (0xFF00), while 0 is
#                    what a HID layer that reads no report descriptor reports
#   ORDER_OFFSET     what init() adds to the camera's position, so the host tells models apart
#   FLAG             the controller's field that says "this model" to the host (isPanasonic or
#                    isSomia: part of the exported class's layout)
#   BRING_UP         how openDevice brings it up: FULL (power on unless the stored status says it
#                    is, the power-on backlog drained, then extended mode) or POWER (power on only)
#   POWER_ON_LENGTH  the power-on report's length, report ID included
#   RELEASE_LENGTH   the length of the power-off report sent on release
#   POWER_OFF        setPowerOff's report: its command, off (kCmdPowerOff) or release (kCmdRelease:
#                    the one unselect sends), camera/Protocol.h
#   POWER_OFF_LENGTH and its length
#   NOTICE_LENGTH    the length of the notice the camera sends on save, which carries no status
#                    (getStatus passes it over); 0 for none
#   INPUT_LENGTH     the status report's length as the camera sends it (the simulated and
#                    real-stack cameras)
#   MANUFACTURER     the manufacturer text the simulated camera gives; "" for none
#   LOG_MAKER        ON: init() logs the chosen entry's manufacturer text
#   LOG_FOUND        init()'s line for the model
#   LOG_POWER_ON     setPowerOn()'s line for the model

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
# tools that read them expect them), so a new model does not change them.
set(NEMBREL_LOG_NO_CAMERA "Devices %d but no Panasonic/Somia device!")
set(NEMBREL_LOG_ORDER_NUMBER "Panasonic/Somia Order number  %d.")
