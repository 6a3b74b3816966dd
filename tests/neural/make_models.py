"""Makes the neural tier's test fixtures in OUT_DIR: a small SPMU vocabulary of
made-up words and ONNX models whose output for any window can be computed
independently with numpy (bag_probability below), plus models the program must
refuse or that fail for some windows only.

Usage: /usr/bin/python3 make_models.py OUT_DIR
Importable: the end-to-end tests and the benchmark use WORDS, SMALL_TABLE,
bag_weights() and bag_probability() to compute the expected figures.
"""

import os
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

WINDOW = 768
SEED = 20261215
OPSET = 17
IR_VERSION = 8
BIAS = 0.125

# Specials first, as the vocabulary format fixes them: PAD 0, CLS 1, SEP 2, UNK 3.
SPECIALS = [("<pad>", 3), ("[CLS]", 3), ("[SEP]", 3), ("[UNK]", 2)]
LETTERS = [chr(c) for c in range(ord("a"), ord("z") + 1)]
SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "so", "ti", "ve", "zu", "bo", "da", "fi", "gu", "he"]
# 225 made-up two-syllable words, one piece each with a word-start marker.
WORDS = [a + b for a in SYLLABLES for b in SYLLABLES]
MARK = "\u2581"


def pieces():
    out = [(text, 0.0, kind) for text, kind in SPECIALS]
    out.append((MARK, -8.0, 1))
    out += [(letter, -10.0, 1) for letter in LETTERS]
    out += [(MARK + word, -5.0, 1) for word in WORDS]
    return out


VOCAB_SIZE = len(pieces())
# The failing model's second table covers only the ids below this one: a
# window whose first document token is a word past it fails in Run.
SMALL_TABLE = 4 + 1 + len(LETTERS) + 100


def word_id(word):
    return 4 + 1 + len(LETTERS) + WORDS.index(word)


def write_vocab(path):
    with open(path, "wb") as f:
        f.write(b"SPMU" + struct.pack("<IIiiii", 1, VOCAB_SIZE, 3, 1, 2, 0) + b"\0\0\0\0")
        for text, score, kind in pieces():
            data = text.encode("utf-8")
            f.write(struct.pack("<H", len(data)) + data + struct.pack("<fB", score, kind))


def bag_weights():
    rng = np.random.default_rng(SEED)
    return rng.normal(0.0, 0.06, VOCAB_SIZE).astype(np.float32)


def bag_probability(ids, mask):
    """The bag model's output for one framed window (768 ids and mask values)."""
    w = bag_weights()[np.asarray(ids, dtype=np.int64)]
    s = np.float32(np.sum(w * np.asarray(mask, dtype=np.float32), dtype=np.float32))
    z = np.float32(s + np.float32(BIAS))
    return float(np.float32(1.0) / (np.float32(1.0) + np.exp(-z, dtype=np.float32)))


def int64_input(name):
    return helper.make_tensor_value_info(name, TensorProto.INT64, [1, WINDOW])


def bag_nodes(ids, mask, weights_name="weights"):
    """Nodes computing sigmoid(sum(weights[ids] * mask) + BIAS) as 'prob', shape [1]."""
    return [
        helper.make_node("Gather", [weights_name, ids], ["w"], axis=0),
        helper.make_node("Cast", [mask], ["m"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["w", "m"], ["wm"]),
        helper.make_node("ReduceSum", ["wm", "axes1"], ["s"], keepdims=0),
        helper.make_node("Add", ["s", "bias"], ["z"]),
        helper.make_node("Sigmoid", ["z"], ["prob"]),
    ]


def bag_initializers():
    return [
        helper.make_tensor("weights", TensorProto.FLOAT, [VOCAB_SIZE], bag_weights().tolist()),
        helper.make_tensor("axes1", TensorProto.INT64, [1], [1]),
        helper.make_tensor("bias", TensorProto.FLOAT, [1], [BIAS]),
        helper.make_tensor("shape11", TensorProto.INT64, [2], [1, 1]),
    ]


def save(graph, path):
    model = helper.make_model(graph, producer_name="quorvane-tests",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    onnx.save(model, path)


def bag_model(path, ids="input_ids", mask="attention_mask", out="probability", extra_inputs=()):
    nodes = bag_nodes(ids, mask) + [helper.make_node("Reshape", ["prob", "shape11"], [out])]
    inputs = [int64_input(ids), int64_input(mask)] + [int64_input(n) for n in extra_inputs]
    graph = helper.make_graph(nodes, "bag", inputs,
                              [helper.make_tensor_value_info(out, TensorProto.FLOAT, [1, 1])],
                              bag_initializers())
    save(graph, path)


def two_logits_model(path):
    nodes = bag_nodes("input_ids", "attention_mask") + [
        helper.make_node("Neg", ["prob"], ["negprob"]),
        helper.make_node("Concat", ["negprob", "prob"], ["pair"], axis=0),
        helper.make_node("Reshape", ["pair", "shape12"], ["logits"]),
    ]
    inits = bag_initializers() + [helper.make_tensor("shape12", TensorProto.INT64, [2], [1, 2])]
    graph = helper.make_graph(nodes, "two_logits", [int64_input("input_ids"), int64_input("attention_mask")],
                              [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 2])], inits)
    save(graph, path)


def double_output_model(path):
    nodes = bag_nodes("input_ids", "attention_mask") + [
        helper.make_node("Reshape", ["prob", "shape11"], ["prob11"]),
        helper.make_node("Cast", ["prob11"], ["probability"], to=TensorProto.DOUBLE),
    ]
    graph = helper.make_graph(nodes, "double_output", [int64_input("input_ids"), int64_input("attention_mask")],
                              [helper.make_tensor_value_info("probability", TensorProto.DOUBLE, [1, 1])],
                              bag_initializers())
    save(graph, path)


def fails_on_first_token_model(path):
    """The bag model plus a lookup of the window's first document token in a
    table of SMALL_TABLE entries whose value is multiplied by 0: same output as
    the bag model, but Run fails when that token's id is SMALL_TABLE or more."""
    nodes = bag_nodes("input_ids", "attention_mask") + [
        helper.make_node("Slice", ["input_ids", "start1", "end2", "axes1"], ["first"]),
        helper.make_node("Gather", ["small", "first"], ["firstw"], axis=0),
        helper.make_node("ReduceSum", ["firstw", "axes1"], ["firsts"], keepdims=0),
        helper.make_node("Mul", ["firsts", "zero"], ["nothing"]),
        helper.make_node("Add", ["prob", "nothing"], ["prob2"]),
        helper.make_node("Reshape", ["prob2", "shape11"], ["probability"]),
    ]
    inits = bag_initializers() + [
        helper.make_tensor("small", TensorProto.FLOAT, [SMALL_TABLE], [0.5] * SMALL_TABLE),
        helper.make_tensor("start1", TensorProto.INT64, [1], [1]),
        helper.make_tensor("end2", TensorProto.INT64, [1], [2]),
        helper.make_tensor("zero", TensorProto.FLOAT, [1], [0.0]),
    ]
    graph = helper.make_graph(nodes, "fails_on_first_token",
                              [int64_input("input_ids"), int64_input("attention_mask")],
                              [helper.make_tensor_value_info("probability", TensorProto.FLOAT, [1, 1])], inits)
    save(graph, path)


def make_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    write_vocab(os.path.join(out_dir, "vocab.spm.bin"))
    bag_model(os.path.join(out_dir, "bag.onnx"))
    bag_model(os.path.join(out_dir, "three_inputs.onnx"), extra_inputs=["token_type_ids"])
    bag_model(os.path.join(out_dir, "x_y.onnx"), ids="x", mask="y")
    bag_model(os.path.join(out_dir, "upper_case.onnx"), ids="INPUT_IDS", mask="Attention_Mask", out="Score")
    bag_model(os.path.join(out_dir, "input_mask.onnx"), ids="input_ids", mask="input_mask")
    bag_model(os.path.join(out_dir, "two_masks.onnx"), ids="input_mask", mask="attention_mask")
    two_logits_model(os.path.join(out_dir, "two_logits.onnx"))
    double_output_model(os.path.join(out_dir, "double_output.onnx"))
    fails_on_first_token_model(os.path.join(out_dir, "fails_on_first_token.onnx"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_models.py OUT_DIR")
    make_all(sys.argv[1])
