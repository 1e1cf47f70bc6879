#!/usr/bin/env python3
"""The built Quorvia.lv2 as LV2 hosts read it: lilv's own tools (lv2ls, lv2info) and lilv itself.

    lv2_bundle_check.py --bundle B --uri U

With LV2_PATH set to the bundle's folder only, lv2ls and lv2info must say nothing on stderr (lilv
writes every warning and error there), lv2ls must list U, lv2info must show a mailto: address and
the ports: stereo audio in and out, one atom input that carries time:Position and no MIDI, whose
absence keeps Ardour from treating that port as a MIDI input.

Exits 0 on success, 1 on failure, 77 when lilv-utils is missing.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys

SKIP = 77
LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
TIME_POSITION = "http://lv2plug.in/ns/ext/time#Position"
MIDI_EVENT = "http://lv2plug.in/ns/ext/midi#MidiEvent"


def run_tool(env, *command):
    run = subprocess.run(list(command), env=env, capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or run.stderr.strip():
        raise AssertionError(f"{' '.join(command)} exited with {run.returncode}, stderr:\n{run.stderr}")
    return run.stdout


def lilv_ports(uri):
    """(kinds, supported event types) of each port, as lilv reads them from LV2_PATH."""
    lilv = ctypes.CDLL(ctypes.util.find_library("lilv-0") or "liblilv-0.so.0")
    p = ctypes.c_void_p
    for name, result, arguments in (("lilv_world_new", p, []), ("lilv_world_load_all", None, [p]),
                                    ("lilv_world_free", None, [p]), ("lilv_new_uri", p, [p, ctypes.c_char_p]),
                                    ("lilv_node_free", None, [p]), ("lilv_world_get_all_plugins", p, [p]),
                                    ("lilv_plugins_get_by_uri", p, [p, p]), ("lilv_plugin_get_num_ports", ctypes.c_uint32, [p]),
                                    ("lilv_plugin_get_port_by_index", p, [p, ctypes.c_uint32]),
                                    ("lilv_port_is_a", ctypes.c_bool, [p, p, p]),
                                    ("lilv_port_supports_event", ctypes.c_bool, [p, p, p])):
        function = getattr(lilv, name)
        function.restype, function.argtypes = result, arguments

    world = lilv.lilv_world_new()
    lilv.lilv_world_load_all(world)
    nodes = {}

    def node(text):
        if text not in nodes:
            nodes[text] = lilv.lilv_new_uri(world, text.encode())
        return nodes[text]

    try:
        plugin = lilv.lilv_plugins_get_by_uri(lilv.lilv_world_get_all_plugins(world), node(uri))
        if not plugin:
            raise AssertionError(f"lilv does not find {uri}")
        ports = []
        for index in range(lilv.lilv_plugin_get_num_ports(plugin)):
            port = lilv.lilv_plugin_get_port_by_index(plugin, index)
            kinds = {kind for kind in ("InputPort", "OutputPort", "AudioPort", "ControlPort")
                     if lilv.lilv_port_is_a(plugin, port, node(LV2 + kind))}
            if lilv.lilv_port_is_a(plugin, port, node(ATOM + "AtomPort")):
                kinds.add("AtomPort")
            events = {event for event in (TIME_POSITION, MIDI_EVENT)
                      if lilv.lilv_port_supports_event(plugin, port, node(event))}
            ports.append((kinds, events))
        return ports
    finally:
        for value in nodes.values():
            lilv.lilv_node_free(value)
        lilv.lilv_world_free(world)


def check(bundle, uri):
    env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
    listed = run_tool(env, "lv2ls").split()
    assert uri in listed, f"lv2ls lists {listed}, not {uri}"

    info = run_tool(env, "lv2info", uri)
    email = next((line.split(":", 1)[1].strip() for line in info.splitlines() if line.strip().startswith("Author Email:")), None)
    assert email is not None and email.startswith("mailto:"), f"lv2info shows the author's address as {email}"

    os.environ["LV2_PATH"] = env["LV2_PATH"]
    ports = lilv_ports(uri)
    count = lambda *kinds: sum(1 for k, _ in ports if set(kinds) <= k)
    assert count("AudioPort", "InputPort") == 2, f"audio inputs: {ports}"
    assert count("AudioPort", "OutputPort") == 2, f"audio outputs: {ports}"
    atom_inputs = [events for kinds, events in ports if {"AtomPort", "InputPort"} <= kinds]
    assert len(atom_inputs) == 1, f"atom inputs: {ports}"
    assert TIME_POSITION in atom_inputs[0], "the atom input does not carry time:Position"
    assert MIDI_EVENT not in atom_inputs[0], "the atom input declares MIDI, which Ardour would route as MIDI"
    print(f"{uri}: listed, address {email}, ports {[sorted(k) for k, _ in ports]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--uri", required=True)
    args = parser.parse_args()

    if shutil.which("lv2ls") is None or shutil.which("lv2info") is None:
        print("SKIPPED: lilv-utils (lv2ls, lv2info) is not installed")
        return SKIP

    try:
        check(args.bundle, args.uri)
    except AssertionError as failure:
        print(f"FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
