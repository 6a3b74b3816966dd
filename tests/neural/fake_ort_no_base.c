/* A stand-in for the ONNX Runtime library that loads but does not export
   OrtGetApiBase: the binding must refuse it and unload it. */
int fake_ort_present(void) { return 1; }
