# The commands of the demo, sourced by scripts/demo.sh inside the emulated
# mount with `run` defined. Each action of ravlen once, with its result.

# Shows a file's stored ACL: with the reader when it is built, otherwise
# ravlen's test mode with an edit that changes nothing.
show() {
  if command -v ravlen-get >/dev/null 2>&1; then
    run ravlen-get "$@"
  else
    run ravlen --test -p auto-inherit "$@"
  fi
}

run ravlen --version
show project/report.txt

echo
echo "# Give alice read access to the whole tree (directories are changed before their contents):"
run ravlen -R -a 'user:alice:rx::allow' project
show project/report.txt

echo
echo "# Grant staff the whole project, new files included: the top gets an inheritable entry,"
echo "# and --propagate brings it to what is already there (inherited entries marked I),"
echo "# counting on standard error:"
run ravlen -a 'group:staff:rx:fd:allow' project
run ravlen -R --propagate --progress project
show project/src/main.c
run ravlen-get -R --progress project/src

echo
echo "# Try an edit first: --test prints the result and stores nothing."
run ravlen --test -a 'group:staff:rw::allow' 1 project/report.txt

echo
echo "# Replace alice's entry by one that also lets her write:"
run ravlen -m 'user:alice:rx::allow' 'user:alice:rwx::allow' project/report.txt
show project/report.txt

echo
echo "# Remove it again, by its text and then a group entry by position:"
run ravlen -x 'user:alice:rwx::allow' project/report.txt
run ravlen -a 'group:staff:r::allow' 0 project/report.txt
run ravlen -x 0 project/report.txt
show project/report.txt

echo
echo "# Set the whole ACL from a spec file (comments allowed):"
cat > /tmp/ravlen-demo-spec.$$ <<'SPEC'
# owner keeps full control; staff may read
owner@:full_set::allow
group:staff:read_set::allow   # a comment after an entry
everyone@:read_attributes/read_acl::allow
SPEC
run ravlen -S /tmp/ravlen-demo-spec.$$ project/src/main.c
rm -f /tmp/ravlen-demo-spec.$$
show project/src/main.c

echo
echo "# Mark the directory's ACL protected and auto-inheriting:"
run ravlen -p protected,auto-inherit project
show project

echo
echo "# Reset a file to the trivial ACL of the permission bits its ACL grants:"
run ravlen -b project/src/main.c
show project/src/main.c

echo
echo "# Replace an ACL by one described in JSON (as a provisioning system would):"
run ravlen -j '{"acl": [{"type": "ALLOW", "perms": {"BASIC": "FULL_CONTROL"}, "flags": {}, "tag": "owner@"}, {"type": "ALLOW", "perms": {"READ_DATA": true, "EXECUTE": true}, "flags": {}, "tag": "USER", "who": "bob"}]}' project/report.txt
show project/report.txt

echo
echo "# Export an ACL as JSON and copy it to another file:"
run ravlen-get --json project/report.txt
run ravlen -j "$(ravlen-get --json project/report.txt)" project/src/main.c
show project/src/main.c

echo
echo "# A bad document changes nothing; every problem is reported at once, status 65:"
run ravlen -j '{"acl": [{"type": "allow", "perms": {"READ_DATA": 1}, "flags": {}, "tag": "USER"}]}' project/report.txt

echo
echo "# Save every ACL of the tree, make a tree-wide change, and put it all back:"
run sh -c "ravlen-get -R --json project > /tmp/ravlen-demo-dump.$$"
echo "($(wc -l < /tmp/ravlen-demo-dump.$$) JSON documents, one a line)"
run ravlen -R -b project
run ravlen-get -R -s project
run ravlen --test --restore=/tmp/ravlen-demo-dump.$$
run ravlen --restore=/tmp/ravlen-demo-dump.$$
run ravlen-get -R -s project
rm -f /tmp/ravlen-demo-dump.$$

echo
echo "# Audit and clean up: where alice is named, her entries handed to bob, and the staff"
echo "# grant taken back at the top with the text that gave it, then from below by --propagate:"
run ravlen-get -R --who=user:alice project
run ravlen -R -q --substitute user:alice user:bob project
run ravlen -x 'group:staff:rx:fd:allow' project
run ravlen -R --propagate project
run ravlen-get -R --who=group:staff,user:alice project
echo "(nothing listed: no entry names either of them any more)"

echo
echo "# Edit in \$EDITOR (here a script that appends one entry, as a user would type it):"
editor=$(mktemp /tmp/ravlen-demo-editor.XXXXXX)
printf '#!/bin/sh\necho "group:devs:rx::allow" >> "$1"\n' > "$editor"
chmod +x "$editor"
run env EDITOR="$editor" ravlen -e project/report.txt
rm -f "$editor"
show project/report.txt

echo
echo "# Can alice write the report? Her allow says yes, but the deny for devs, one of her groups, comes first:"
run chown bob:staff project/report.txt
run ravlen -s 'owner@:rwpaARWcCos::allow,group:devs:wp::deny,user:alice:rwxpaRc::allow,group@:raRcs::allow,everyone@:aRcs::allow' project/report.txt
run ravlen-get --access=alice project/report.txt
echo "# The same question as if staff were her only group, as JSON:"
run ravlen-get --access=alice --groups=staff --json project/report.txt

echo
echo "# Mistakes get a clear message and leave the file as it was:"
run ravlen -a 'user:nosuchuser:r::allow' project/report.txt
run ravlen -x 9 project/report.txt
run ravlen -p sticky project/report.txt
run ravlen-get --access=nosuchuser project/report.txt
