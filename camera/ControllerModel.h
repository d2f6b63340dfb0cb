// What the controller's parts share about the camera model they drive (Controller.cpp chooses it).
#ifndef NEMBREL_CONTROLLERMODEL_H
#define NEMBREL_CONTROLLERMODEL_H

#include <cstddef>

#include "CHIDWrapperJ.h"
#include "CameraModels.h"

// The longest report the library writes, report ID included (the table's lengths are at most this).
constexpr size_t kLongestReport = NEMBREL_LONGEST_REPORT;

// The record of the model the controller drives: the one init() chose while its flag
// (isPanasonic or isSomia) is still set, else the first of the table whose flag is set; null
// while neither is set (before any camera was found).
const nembrel_camera_model *chosenModel(CHIDWrapperJ &w);

// The length of a one-byte command's report (extended mode, the toggles, freeze, unfreeze, save,
// resume): the chosen model's, or the short report before any camera was found.
size_t commandLength(CHIDWrapperJ &w);

#endif
