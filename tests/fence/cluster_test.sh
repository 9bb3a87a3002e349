#!/usr/bin/env bash
# fence_zvk as the cluster manager runs it: stonith_admin reads its metadata and validates a
# device (no cluster needed), then a one-node cluster on loopback (corosync and pacemaker) lists
# the targets, reboots, fences and unfences nodes through outlets of zvk-sim, and its log must
# hold no warning of the agent's. Exits 77 (skipped) with the reason where the daemons cannot run.
#
# Usage: cluster_test.sh FENCE_ZVK ZVK_SIM ZVK
set -euo pipefail
fence_zvk=$(realpath "$1")
sim=$2
zvk=$3

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || skip "the cluster daemons and their agent folder /usr/sbin need root"
for tool in corosync corosync-quorumtool pacemakerd stonith_admin cibadmin crm_mon; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps.sh installs it)"
done
if pgrep -x corosync >/dev/null || pgrep -x pacemakerd >/dev/null; then
  skip "a cluster already runs on this machine; this test brings up its own"
fi
# The fencing daemon runs agents from /usr/sbin only.
agent=/usr/sbin/fence_zvk
if [[ -e $agent && ! -L $agent ]]; then
  skip "$agent is an installed fence_zvk, which this test would have to replace"
fi

scratch=$(mktemp -d)
cib=/var/lib/pacemaker/cib
pids=()
cleanup() {
  # pacemakerd stops its daemons before it ends itself; corosync goes last.
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [[ -d $scratch/cib-before ]]; then
    rm -rf "${cib:?}"/*
    cp -a "$scratch/cib-before/." "$cib/"
  fi
  [[ -L $agent && $(readlink "$agent") == "$fence_zvk" ]] && rm -f "$agent"
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
ln -sfn "$fence_zvk" "$agent"

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The simulated controller, its password in a file as a cluster would keep it.
password=cluster-$RANDOM
printf '%s\n' "$password" >"$scratch/password"
chmod 600 "$scratch/password"
ZVK_SIM_PASSWORD=$password "$sim" --port 0 --log >"$scratch/sim.log" &
pids=($! "${pids[@]}")
wait_for 100 grep -q '^listening on ' "$scratch/sim.log" || fail "zvk-sim did not start"
port=$(head -n 1 "$scratch/sim.log")
port=${port##*:}
device_options=(--option ipaddr=127.0.0.1 --option "ipport=$port" --option login=admin
                --option "passwd_script=cat $scratch/password")

outlet_on() {
  ZVK_PASSWORD=$password "$zvk" --address "127.0.0.1:$port" --json status |
    python3 -c "import json, sys; print(json.load(sys.stdin)['outlets'][$1 - 1]['on'])"
}
sent_since() {  # the outlet requests the simulator answered after line $1 of its log
  tail -n +"$(($1 + 1))" "$scratch/sim.log" | awk '$2 ~ /^\/outlet/ {print $2}' | tr '\n' ' '
}

echo "== stonith_admin without a cluster: metadata and validation"
stonith_admin --metadata --agent fence_zvk >"$scratch/metadata.xml"
grep -q '<resource-agent name="fence_zvk"' "$scratch/metadata.xml" || fail "no metadata"
grep -q '<parameter name="ipaddr" unique="0" required="1">' "$scratch/metadata.xml" ||
  fail "the metadata does not mark ipaddr required"
valid=$(stonith_admin --validate --agent fence_zvk "${device_options[@]}" 2>&1) ||
  fail "a good device does not validate: $valid"
[[ $valid != *warning* ]] || fail "validation warns: $valid"
set +e
invalid=$(stonith_admin --validate --agent fence_zvk "${device_options[@]}" \
  --option power_timeout=abc 2>&1)
status=$?
set -e
# 124 would be the manager's word for a time that ran out.
[[ $status -ne 0 && $status -ne 124 ]] || fail "a bad power_timeout: exit status $status"
[[ $invalid == *"The wait for the outlets to reach the state asked for takes a number"* ]] ||
  fail "a bad power_timeout is not explained: $invalid"

echo "== a one-node cluster on loopback"
cat >"$scratch/corosync.conf" <<CONF
totem {
  version: 2
  cluster_name: zvktest
  transport: knet
  crypto_cipher: none
  crypto_hash: none
}
nodelist {
  node {
    ring0_addr: 127.0.0.1
    name: node1
    nodeid: 1
  }
}
quorum {
  provider: corosync_votequorum
}
logging {
  to_stderr: yes
  to_syslog: no
}
CONF
corosync -f -c "$scratch/corosync.conf" >"$scratch/corosync.log" 2>&1 &
pids=($! "${pids[@]}")
wait_for 200 corosync-quorumtool -s ||
  skip "corosync does not come up here: $(tail -n 3 "$scratch/corosync.log")"

# A cluster configuration of its own, that elects this node within seconds; the machine's own
# comes back afterwards.
mkdir -p "$scratch/cib-before"
cp -a "$cib/." "$scratch/cib-before/"
rm -rf "${cib:?}"/*
cat >"$cib/cib.xml" <<CIB
<cib crm_feature_set="3.16.1" validate-with="pacemaker-3.9" epoch="1" num_updates="0" admin_epoch="0">
  <configuration>
    <crm_config>
      <cluster_property_set id="options">
        <nvpair id="options-dc-deadtime" name="dc-deadtime" value="2s"/>
        <nvpair id="options-stonith-enabled" name="stonith-enabled" value="true"/>
      </cluster_property_set>
    </crm_config>
    <nodes/>
    <resources/>
    <constraints/>
  </configuration>
  <status/>
</cib>
CIB
chown hacluster:haclient "$cib/cib.xml"
chmod 600 "$cib/cib.xml"
PCMK_logfile=$scratch/pacemaker.log pacemakerd -f >"$scratch/pacemakerd.log" 2>&1 &
pids=($! "${pids[@]}")
in_charge() { crm_mon -1 2>/dev/null | grep -q 'Current DC: node1'; }
wait_for 600 in_charge || skip "pacemaker elects no node here: $(tail -n 3 "$scratch/pacemakerd.log")"

echo "== fence_zvk as a fencing device: node db1 on outlet 3, db2 on outlet 4"
cibadmin --create -o resources --xml-text "
<primitive id=\"rack1\" class=\"stonith\" type=\"fence_zvk\">
  <instance_attributes id=\"rack1-attributes\">
    <nvpair id=\"rack1-ipaddr\" name=\"ipaddr\" value=\"127.0.0.1\"/>
    <nvpair id=\"rack1-ipport\" name=\"ipport\" value=\"$port\"/>
    <nvpair id=\"rack1-login\" name=\"login\" value=\"admin\"/>
    <nvpair id=\"rack1-passwd-script\" name=\"passwd_script\" value=\"cat $scratch/password\"/>
    <nvpair id=\"rack1-host-map\" name=\"pcmk_host_map\" value=\"db1:3;db2:4\"/>
  </instance_attributes>
  <operations>
    <op id=\"rack1-monitor\" name=\"monitor\" interval=\"60s\"/>
  </operations>
</primitive>"
registered() { stonith_admin --list-registered | grep -qx rack1; }
wait_for 300 registered || fail "the cluster did not register the device"

targets=$(stonith_admin --list-targets rack1 | grep -v 'fence targets found' | tr '\n' ' ')
[[ $targets == "1 Router Switch NAS Camera 6 Fan Spare " ]] ||
  fail "one target per outlet expected, the manager found: $targets"

mark=$(wc -l <"$scratch/sim.log")
stonith_admin --reboot db1 || fail "the cluster could not reboot db1"
[[ $(sent_since "$mark") == "/outlet?3=OFF /outlet?3=ON " ]] ||
  fail "a reboot of db1 sent: $(sent_since "$mark")"
[[ $(outlet_on 3) == True ]] || fail "outlet 3 is not on after the reboot"

stonith_admin --fence db2 || fail "the cluster could not fence db2"
[[ $(outlet_on 4) == False ]] || fail "outlet 4 is not off after fencing db2"
stonith_admin --unfence db2 || fail "the cluster could not unfence db2"
[[ $(outlet_on 4) == True ]] || fail "outlet 4 is not on after unfencing db2"

if grep -E 'fence_zvk\[[0-9]+\] stderr' "$scratch/pacemaker.log"; then
  fail "the cluster logged the agent's standard error (above)"
fi
echo "passed: metadata, validation, targets, reboot, fence and unfence through the cluster"
