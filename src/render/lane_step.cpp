#include "render/lane_step.h"

bool StepLaneSoftly(double& z_re, double& z_im, double c_re, double c_im) {
  return StepLaneExactly<SoftExtended>(z_re, z_im, c_re, c_im);
}
