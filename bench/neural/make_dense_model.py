"""A model with the compute of a small transformer stack but none of its
meaning: embeddings of width 1024 for every position, LAYERS dense
1024x1024 layers over all 768 positions, a mean and a sigmoid. Its Run time
per window, against its known floating-point work, gives the machine's
rate, from which the benchmark projects the Run time of a full-size model.

Usage: /usr/bin/python3 make_dense_model.py OUT.onnx VOCAB_SIZE LAYERS
"""

import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

WIDTH = 1024
WINDOW = 768


def main(path, vocab_size, layers):
    rng = np.random.default_rng(7)
    inits = [
        numpy_helper.from_array((rng.standard_normal((vocab_size, WIDTH)) * 0.02).astype(np.float32), "embed"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "last_axis"),
        numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "shape11"),
    ]
    nodes = [
        helper.make_node("Gather", ["embed", "input_ids"], ["x0"], axis=0),
        helper.make_node("Cast", ["attention_mask"], ["m"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["m", "last_axis"], ["m3"]),
        helper.make_node("Mul", ["x0", "m3"], ["h0"]),
    ]
    for k in range(layers):
        inits.append(numpy_helper.from_array(
            (rng.standard_normal((WIDTH, WIDTH)) / np.sqrt(WIDTH)).astype(np.float32), "w%d" % k))
        nodes.append(helper.make_node("MatMul", ["h%d" % k, "w%d" % k], ["a%d" % k]))
        nodes.append(helper.make_node("Tanh", ["a%d" % k], ["h%d" % (k + 1)]))
    nodes += [
        helper.make_node("ReduceMean", ["h%d" % layers], ["mean"], axes=[1, 2], keepdims=1),
        helper.make_node("Sigmoid", ["mean"], ["prob3"]),
        helper.make_node("Reshape", ["prob3", "shape11"], ["probability"]),
    ]
    graph = helper.make_graph(
        nodes, "dense",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, WINDOW]),
         helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, WINDOW])],
        [helper.make_tensor_value_info("probability", TensorProto.FLOAT, [1, 1])], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: make_dense_model.py OUT.onnx VOCAB_SIZE LAYERS")
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
