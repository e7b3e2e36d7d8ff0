#pragma once
// The storage schema: the one SQL script that creates a database's on-disk
// format, the script that drops the graph-shape triggers it creates, and the
// sections of the script that migration runs on older files.
//
// DO NOT CHANGE the stored layout below (tables, columns, constraints, index
// and trigger names and definitions). Existing database files hold exactly
// these objects, and generated SQL names the tables and indexes (including
// SQLite's automatic ones) directly. A change needs a new schema version and a
// migration step. docs/storage-format.md describes the layout.

#include <string_view>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// A forward declaration is enough, because the functions below take the connection by reference;
// code that calls its members needs the full header.
class Connection;

// The schema version this build writes.
inline constexpr int STORAGE_SCHEMA_VERSION = 9;

// Every object is created with IF NOT EXISTS and every seed row inserted with
// INSERT OR IGNORE, so running the script (or a section of it) again only adds
// what is missing. Only the two "-- End ..." comment lines are markers.
inline constexpr std::string_view PG_SCHEMA = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;
PRAGMA wal_autocheckpoint = 1000;
PRAGMA page_size = 4096;
PRAGMA temp_store = MEMORY;
PRAGMA case_sensitive_like = ON;

-- Property-key dictionary
CREATE TABLE IF NOT EXISTS key_dict (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE
);

-- Label dictionary
CREATE TABLE IF NOT EXISTS label_type (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL UNIQUE
);

-- Label groups: immutable label sets; group 1 is the empty set
CREATE TABLE IF NOT EXISTS label_group (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  signature TEXT NOT NULL UNIQUE,
  labels_json TEXT NOT NULL
);
INSERT OR IGNORE INTO label_group (id, signature, labels_json) VALUES (1, '', '[]');

CREATE TABLE IF NOT EXISTS label_group_member (
  group_id INTEGER NOT NULL REFERENCES label_group(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  type_id INTEGER NOT NULL REFERENCES label_type(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  ordinal INTEGER NOT NULL,
  PRIMARY KEY (group_id, type_id),
  UNIQUE (group_id, ordinal)
) WITHOUT ROWID;

-- Nodes
CREATE TABLE IF NOT EXISTS node (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  label_group_id INTEGER NOT NULL DEFAULT 1 REFERENCES label_group(id) ON DELETE RESTRICT ON UPDATE RESTRICT
);

CREATE TABLE IF NOT EXISTS node_property (
  node_id INTEGER NOT NULL REFERENCES node(id) ON DELETE CASCADE,
  key_id INTEGER NOT NULL REFERENCES key_dict(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  value,
  PRIMARY KEY (node_id, key_id)
);

-- Relationship-type dictionary
CREATE TABLE IF NOT EXISTS edge_type (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL UNIQUE
);

-- Relationships
CREATE TABLE IF NOT EXISTS edge (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  from_node INTEGER NOT NULL REFERENCES node(id) ON DELETE CASCADE,
  to_node INTEGER NOT NULL REFERENCES node(id) ON DELETE CASCADE,
  type_id INTEGER NOT NULL REFERENCES edge_type(id) ON DELETE RESTRICT ON UPDATE RESTRICT
);

CREATE TABLE IF NOT EXISTS edge_property (
  edge_id INTEGER NOT NULL REFERENCES edge(id) ON DELETE CASCADE,
  key_id INTEGER NOT NULL REFERENCES key_dict(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  value,
  PRIMARY KEY (edge_id, key_id)
) WITHOUT ROWID;

-- === Indexes ===
CREATE INDEX IF NOT EXISTS idx_np_keyid_node ON node_property(key_id, node_id);
CREATE INDEX IF NOT EXISTS idx_node_label_group ON node(label_group_id, id);
CREATE INDEX IF NOT EXISTS idx_lgm_type_group ON label_group_member(type_id, group_id);
CREATE INDEX IF NOT EXISTS idx_edge_from_type_to_id ON edge(from_node, type_id, to_node, id);
CREATE INDEX IF NOT EXISTS idx_edge_to_type_from_id ON edge(to_node, type_id, from_node, id);
CREATE INDEX IF NOT EXISTS idx_edge_type_from_to_id ON edge(type_id, from_node, to_node, id);
CREATE INDEX IF NOT EXISTS idx_edge_type_to_from_id ON edge(type_id, to_node, from_node, id);
CREATE INDEX IF NOT EXISTS idx_np_key_num ON node_property(key_id, value, node_id)
  WHERE typeof(value) IN ('integer', 'real');
CREATE INDEX IF NOT EXISTS idx_np_key_txt12 ON node_property(key_id, substr(value, 1, 12), node_id)
  WHERE typeof(value) = 'text';

-- === Index metadata ===
CREATE TABLE IF NOT EXISTS nuxo_index_meta (
  kind TEXT NOT NULL,
  key_id INTEGER NOT NULL,
  index_name TEXT NOT NULL,
  PRIMARY KEY (kind, key_id)
);

-- === Immutability ===
CREATE TRIGGER IF NOT EXISTS key_dict_no_delete BEFORE DELETE ON key_dict
BEGIN
  SELECT RAISE(ABORT, 'key_dict is append-only');
END;
CREATE TRIGGER IF NOT EXISTS key_dict_no_update BEFORE UPDATE ON key_dict
BEGIN
  SELECT RAISE(ABORT, 'key_dict is immutable');
END;
CREATE TRIGGER IF NOT EXISTS label_type_no_delete BEFORE DELETE ON label_type
BEGIN
  SELECT RAISE(ABORT, 'label_type is append-only');
END;
CREATE TRIGGER IF NOT EXISTS label_type_no_update BEFORE UPDATE ON label_type
BEGIN
  SELECT RAISE(ABORT, 'label_type is immutable');
END;
CREATE TRIGGER IF NOT EXISTS label_group_no_delete BEFORE DELETE ON label_group
BEGIN
  SELECT RAISE(ABORT, 'label_group is append-only');
END;
CREATE TRIGGER IF NOT EXISTS label_group_no_update BEFORE UPDATE ON label_group
BEGIN
  SELECT RAISE(ABORT, 'label_group is immutable');
END;
CREATE TRIGGER IF NOT EXISTS label_group_member_no_delete BEFORE DELETE ON label_group_member
BEGIN
  SELECT RAISE(ABORT, 'label_group_member is append-only');
END;
CREATE TRIGGER IF NOT EXISTS label_group_member_no_update BEFORE UPDATE ON label_group_member
BEGIN
  SELECT RAISE(ABORT, 'label_group_member is immutable');
END;
CREATE TRIGGER IF NOT EXISTS edge_type_no_delete BEFORE DELETE ON edge_type
BEGIN
  SELECT RAISE(ABORT, 'edge_type is append-only');
END;
CREATE TRIGGER IF NOT EXISTS edge_type_no_update BEFORE UPDATE ON edge_type
BEGIN
  SELECT RAISE(ABORT, 'edge_type is immutable');
END;

-- === Graph-shape statistics ===
-- Label id 0 stands for "no label". storage_class is typeof(value); tag is the
-- hex of a BLOB's first byte and '' for every other class.
CREATE TABLE IF NOT EXISTS graph_shape_node_scope (
  label_id INTEGER NOT NULL,
  owner_count INTEGER NOT NULL CHECK(owner_count >= 0),
  PRIMARY KEY (label_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS graph_shape_node_property (
  label_id INTEGER NOT NULL,
  key_id INTEGER NOT NULL,
  storage_class TEXT NOT NULL,
  tag TEXT NOT NULL,
  present_count INTEGER NOT NULL CHECK(present_count >= 0),
  PRIMARY KEY (label_id, key_id, storage_class, tag)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS graph_shape_edge_scope (
  type_id INTEGER NOT NULL,
  source_label_id INTEGER NOT NULL,
  target_label_id INTEGER NOT NULL,
  owner_count INTEGER NOT NULL CHECK(owner_count >= 0),
  PRIMARY KEY (type_id, source_label_id, target_label_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS graph_shape_edge_property (
  type_id INTEGER NOT NULL,
  source_label_id INTEGER NOT NULL,
  target_label_id INTEGER NOT NULL,
  key_id INTEGER NOT NULL,
  storage_class TEXT NOT NULL,
  tag TEXT NOT NULL,
  present_count INTEGER NOT NULL CHECK(present_count >= 0),
  PRIMARY KEY (type_id, source_label_id, target_label_id, key_id, storage_class, tag)
) WITHOUT ROWID;

-- Exists only while the script runs: the drop script removes it together with
-- the triggers below; the write paths maintain the statistics instead.
CREATE TABLE IF NOT EXISTS graph_shape_maintenance_control (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  triggers_enabled INTEGER NOT NULL CHECK(triggers_enabled IN (0, 1))
);
INSERT OR IGNORE INTO graph_shape_maintenance_control (id, triggers_enabled) VALUES (1, 1);

-- Row-by-row graph-shape triggers. Deletes of nodes and relationships remove
-- the dependent rows first, while the owner still exists, so that each
-- dependent row's trigger can still find its labels.
CREATE TRIGGER IF NOT EXISTS graph_shape_node_insert AFTER INSERT ON node
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  INSERT INTO graph_shape_node_scope (label_id, owner_count)
  SELECT gl.label_id, 1
  FROM (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
  WHERE gl.group_id = NEW.label_group_id
  ON CONFLICT(label_id) DO UPDATE SET owner_count = owner_count + excluded.owner_count;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_node_delete BEFORE DELETE ON node
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  DELETE FROM edge WHERE from_node = OLD.id OR to_node = OLD.id;
  DELETE FROM node_property WHERE node_id = OLD.id;
  UPDATE graph_shape_node_scope SET owner_count = owner_count - 1
  WHERE label_id IN (
    SELECT type_id FROM label_group_member WHERE group_id = OLD.label_group_id
    UNION ALL
    SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM label_group_member WHERE group_id = OLD.label_group_id));
  DELETE FROM graph_shape_node_scope WHERE owner_count <= 0;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_node_label_update AFTER UPDATE OF label_group_id ON node
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
  AND OLD.label_group_id IS NOT NEW.label_group_id
BEGIN
  UPDATE graph_shape_node_scope SET owner_count = owner_count - 1
  WHERE label_id IN (
    SELECT type_id FROM label_group_member WHERE group_id = OLD.label_group_id
    UNION ALL
    SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM label_group_member WHERE group_id = OLD.label_group_id));
  DELETE FROM graph_shape_node_scope WHERE owner_count <= 0;
  INSERT INTO graph_shape_node_scope (label_id, owner_count)
  SELECT gl.label_id, 1
  FROM (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
  WHERE gl.group_id = NEW.label_group_id
  ON CONFLICT(label_id) DO UPDATE SET owner_count = owner_count + excluded.owner_count;

  UPDATE graph_shape_node_property SET present_count = present_count - (
    SELECT count(*) FROM node_property np
    WHERE np.node_id = NEW.id
      AND np.key_id = graph_shape_node_property.key_id
      AND typeof(np.value) = graph_shape_node_property.storage_class
      AND (CASE WHEN typeof(np.value) = 'blob' THEN hex(substr(np.value, 1, 1)) ELSE '' END)
          = graph_shape_node_property.tag)
  WHERE label_id IN (
    SELECT type_id FROM label_group_member WHERE group_id = OLD.label_group_id
    UNION ALL
    SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM label_group_member WHERE group_id = OLD.label_group_id));
  DELETE FROM graph_shape_node_property WHERE present_count <= 0;
  INSERT INTO graph_shape_node_property (label_id, key_id, storage_class, tag, present_count)
  SELECT gl.label_id, np.key_id, typeof(np.value),
         CASE WHEN typeof(np.value) = 'blob' THEN hex(substr(np.value, 1, 1)) ELSE '' END, count(*)
  FROM node_property np,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
  WHERE np.node_id = NEW.id AND gl.group_id = NEW.label_group_id
  GROUP BY 1, 2, 3, 4
  ON CONFLICT(label_id, key_id, storage_class, tag)
  DO UPDATE SET present_count = present_count + excluded.present_count;

  UPDATE graph_shape_edge_scope SET owner_count = owner_count - (
    SELECT count(*) FROM edge e
    JOIN node sn ON sn.id = e.from_node
    JOIN node tn ON tn.id = e.to_node
    WHERE (e.from_node = NEW.id OR e.to_node = NEW.id)
      AND e.type_id = graph_shape_edge_scope.type_id
      AND graph_shape_edge_scope.source_label_id IN (
        SELECT gl.label_id
        FROM (SELECT group_id, type_id AS label_id FROM label_group_member
              UNION ALL
              SELECT g.id, 0 FROM label_group g
              WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
        WHERE gl.group_id = CASE WHEN e.from_node = NEW.id THEN OLD.label_group_id
                                 ELSE sn.label_group_id END)
      AND graph_shape_edge_scope.target_label_id IN (
        SELECT gl.label_id
        FROM (SELECT group_id, type_id AS label_id FROM label_group_member
              UNION ALL
              SELECT g.id, 0 FROM label_group g
              WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
        WHERE gl.group_id = CASE WHEN e.to_node = NEW.id THEN OLD.label_group_id
                                 ELSE tn.label_group_id END))
  WHERE type_id IN (SELECT type_id FROM edge WHERE from_node = NEW.id OR to_node = NEW.id);
  DELETE FROM graph_shape_edge_scope WHERE owner_count <= 0;
  INSERT INTO graph_shape_edge_scope (type_id, source_label_id, target_label_id, owner_count)
  SELECT e.type_id, s.label_id, t.label_id, count(*)
  FROM edge e
  JOIN node sn ON sn.id = e.from_node
  JOIN node tn ON tn.id = e.to_node
  JOIN (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) s
    ON s.group_id = sn.label_group_id
  JOIN (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) t
    ON t.group_id = tn.label_group_id
  WHERE e.from_node = NEW.id OR e.to_node = NEW.id
  GROUP BY 1, 2, 3
  ON CONFLICT(type_id, source_label_id, target_label_id)
  DO UPDATE SET owner_count = owner_count + excluded.owner_count;

  UPDATE graph_shape_edge_property SET present_count = present_count - (
    SELECT count(*) FROM edge e
    JOIN edge_property ep ON ep.edge_id = e.id
    JOIN node sn ON sn.id = e.from_node
    JOIN node tn ON tn.id = e.to_node
    WHERE (e.from_node = NEW.id OR e.to_node = NEW.id)
      AND e.type_id = graph_shape_edge_property.type_id
      AND ep.key_id = graph_shape_edge_property.key_id
      AND typeof(ep.value) = graph_shape_edge_property.storage_class
      AND (CASE WHEN typeof(ep.value) = 'blob' THEN hex(substr(ep.value, 1, 1)) ELSE '' END)
          = graph_shape_edge_property.tag
      AND graph_shape_edge_property.source_label_id IN (
        SELECT gl.label_id
        FROM (SELECT group_id, type_id AS label_id FROM label_group_member
              UNION ALL
              SELECT g.id, 0 FROM label_group g
              WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
        WHERE gl.group_id = CASE WHEN e.from_node = NEW.id THEN OLD.label_group_id
                                 ELSE sn.label_group_id END)
      AND graph_shape_edge_property.target_label_id IN (
        SELECT gl.label_id
        FROM (SELECT group_id, type_id AS label_id FROM label_group_member
              UNION ALL
              SELECT g.id, 0 FROM label_group g
              WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
        WHERE gl.group_id = CASE WHEN e.to_node = NEW.id THEN OLD.label_group_id
                                 ELSE tn.label_group_id END))
  WHERE type_id IN (SELECT type_id FROM edge WHERE from_node = NEW.id OR to_node = NEW.id);
  DELETE FROM graph_shape_edge_property WHERE present_count <= 0;
  INSERT INTO graph_shape_edge_property
    (type_id, source_label_id, target_label_id, key_id, storage_class, tag, present_count)
  SELECT e.type_id, s.label_id, t.label_id, ep.key_id, typeof(ep.value),
         CASE WHEN typeof(ep.value) = 'blob' THEN hex(substr(ep.value, 1, 1)) ELSE '' END, count(*)
  FROM edge e
  JOIN edge_property ep ON ep.edge_id = e.id
  JOIN node sn ON sn.id = e.from_node
  JOIN node tn ON tn.id = e.to_node
  JOIN (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) s
    ON s.group_id = sn.label_group_id
  JOIN (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) t
    ON t.group_id = tn.label_group_id
  WHERE e.from_node = NEW.id OR e.to_node = NEW.id
  GROUP BY 1, 2, 3, 4, 5, 6
  ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag)
  DO UPDATE SET present_count = present_count + excluded.present_count;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_node_property_insert AFTER INSERT ON node_property
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  INSERT INTO graph_shape_node_property (label_id, key_id, storage_class, tag, present_count)
  SELECT gl.label_id, NEW.key_id, typeof(NEW.value),
         CASE WHEN typeof(NEW.value) = 'blob' THEN hex(substr(NEW.value, 1, 1)) ELSE '' END, 1
  FROM node n,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
  WHERE n.id = NEW.node_id AND gl.group_id = n.label_group_id
  ON CONFLICT(label_id, key_id, storage_class, tag)
  DO UPDATE SET present_count = present_count + excluded.present_count;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_node_property_delete AFTER DELETE ON node_property
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  UPDATE graph_shape_node_property SET present_count = present_count - 1
  WHERE key_id = OLD.key_id
    AND storage_class = typeof(OLD.value)
    AND tag = (CASE WHEN typeof(OLD.value) = 'blob' THEN hex(substr(OLD.value, 1, 1)) ELSE '' END)
    AND label_id IN (
      SELECT gl.label_id
      FROM node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE n.id = OLD.node_id AND gl.group_id = n.label_group_id);
  DELETE FROM graph_shape_node_property WHERE present_count <= 0;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_node_property_update
AFTER UPDATE OF node_id, key_id, value ON node_property
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  UPDATE graph_shape_node_property SET present_count = present_count - 1
  WHERE key_id = OLD.key_id
    AND storage_class = typeof(OLD.value)
    AND tag = (CASE WHEN typeof(OLD.value) = 'blob' THEN hex(substr(OLD.value, 1, 1)) ELSE '' END)
    AND label_id IN (
      SELECT gl.label_id
      FROM node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE n.id = OLD.node_id AND gl.group_id = n.label_group_id);
  DELETE FROM graph_shape_node_property WHERE present_count <= 0;
  INSERT INTO graph_shape_node_property (label_id, key_id, storage_class, tag, present_count)
  SELECT gl.label_id, NEW.key_id, typeof(NEW.value),
         CASE WHEN typeof(NEW.value) = 'blob' THEN hex(substr(NEW.value, 1, 1)) ELSE '' END, 1
  FROM node n,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
  WHERE n.id = NEW.node_id AND gl.group_id = n.label_group_id
  ON CONFLICT(label_id, key_id, storage_class, tag)
  DO UPDATE SET present_count = present_count + excluded.present_count;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_edge_insert AFTER INSERT ON edge
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  INSERT INTO graph_shape_edge_scope (type_id, source_label_id, target_label_id, owner_count)
  SELECT NEW.type_id, s.label_id, t.label_id, 1
  FROM node sn, node tn,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) s,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) t
  WHERE sn.id = NEW.from_node AND tn.id = NEW.to_node
    AND s.group_id = sn.label_group_id AND t.group_id = tn.label_group_id
  ON CONFLICT(type_id, source_label_id, target_label_id)
  DO UPDATE SET owner_count = owner_count + excluded.owner_count;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_edge_delete BEFORE DELETE ON edge
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  DELETE FROM edge_property WHERE edge_id = OLD.id;
  UPDATE graph_shape_edge_scope SET owner_count = owner_count - 1
  WHERE type_id = OLD.type_id
    AND source_label_id IN (
      SELECT gl.label_id
      FROM node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE n.id = OLD.from_node AND gl.group_id = n.label_group_id)
    AND target_label_id IN (
      SELECT gl.label_id
      FROM node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE n.id = OLD.to_node AND gl.group_id = n.label_group_id);
  DELETE FROM graph_shape_edge_scope WHERE owner_count <= 0;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_edge_property_insert AFTER INSERT ON edge_property
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  INSERT INTO graph_shape_edge_property
    (type_id, source_label_id, target_label_id, key_id, storage_class, tag, present_count)
  SELECT e.type_id, s.label_id, t.label_id, NEW.key_id, typeof(NEW.value),
         CASE WHEN typeof(NEW.value) = 'blob' THEN hex(substr(NEW.value, 1, 1)) ELSE '' END, 1
  FROM edge e, node sn, node tn,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) s,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) t
  WHERE e.id = NEW.edge_id AND sn.id = e.from_node AND tn.id = e.to_node
    AND s.group_id = sn.label_group_id AND t.group_id = tn.label_group_id
  ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag)
  DO UPDATE SET present_count = present_count + excluded.present_count;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_edge_property_delete AFTER DELETE ON edge_property
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  UPDATE graph_shape_edge_property SET present_count = present_count - 1
  WHERE key_id = OLD.key_id
    AND storage_class = typeof(OLD.value)
    AND tag = (CASE WHEN typeof(OLD.value) = 'blob' THEN hex(substr(OLD.value, 1, 1)) ELSE '' END)
    AND type_id = (SELECT type_id FROM edge WHERE id = OLD.edge_id)
    AND source_label_id IN (
      SELECT gl.label_id
      FROM edge e, node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE e.id = OLD.edge_id AND n.id = e.from_node AND gl.group_id = n.label_group_id)
    AND target_label_id IN (
      SELECT gl.label_id
      FROM edge e, node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE e.id = OLD.edge_id AND n.id = e.to_node AND gl.group_id = n.label_group_id);
  DELETE FROM graph_shape_edge_property WHERE present_count <= 0;
END;

CREATE TRIGGER IF NOT EXISTS graph_shape_edge_property_update
AFTER UPDATE OF edge_id, key_id, value ON edge_property
WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1
BEGIN
  UPDATE graph_shape_edge_property SET present_count = present_count - 1
  WHERE key_id = OLD.key_id
    AND storage_class = typeof(OLD.value)
    AND tag = (CASE WHEN typeof(OLD.value) = 'blob' THEN hex(substr(OLD.value, 1, 1)) ELSE '' END)
    AND type_id = (SELECT type_id FROM edge WHERE id = OLD.edge_id)
    AND source_label_id IN (
      SELECT gl.label_id
      FROM edge e, node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE e.id = OLD.edge_id AND n.id = e.from_node AND gl.group_id = n.label_group_id)
    AND target_label_id IN (
      SELECT gl.label_id
      FROM edge e, node n,
           (SELECT group_id, type_id AS label_id FROM label_group_member
            UNION ALL
            SELECT g.id, 0 FROM label_group g
            WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) gl
      WHERE e.id = OLD.edge_id AND n.id = e.to_node AND gl.group_id = n.label_group_id);
  DELETE FROM graph_shape_edge_property WHERE present_count <= 0;
  INSERT INTO graph_shape_edge_property
    (type_id, source_label_id, target_label_id, key_id, storage_class, tag, present_count)
  SELECT e.type_id, s.label_id, t.label_id, NEW.key_id, typeof(NEW.value),
         CASE WHEN typeof(NEW.value) = 'blob' THEN hex(substr(NEW.value, 1, 1)) ELSE '' END, 1
  FROM edge e, node sn, node tn,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) s,
       (SELECT group_id, type_id AS label_id FROM label_group_member
        UNION ALL
        SELECT g.id, 0 FROM label_group g
        WHERE NOT EXISTS (SELECT 1 FROM label_group_member m WHERE m.group_id = g.id)) t
  WHERE e.id = NEW.edge_id AND sn.id = e.from_node AND tn.id = e.to_node
    AND s.group_id = sn.label_group_id AND t.group_id = tn.label_group_id
  ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag)
  DO UPDATE SET present_count = present_count + excluded.present_count;
END;

-- === Full-text indexes ===
CREATE TABLE IF NOT EXISTS nuxo_fulltext_index_catalog (
  index_name TEXT NOT NULL PRIMARY KEY,
  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  labels_json TEXT NOT NULL,
  properties_json TEXT NOT NULL,
  analyzer TEXT NOT NULL,
  options_json TEXT NOT NULL DEFAULT '{}',
  state TEXT NOT NULL CHECK(state IN ('ONLINE', 'POPULATING', 'FAILED')),
  generation INTEGER NOT NULL DEFAULT 0 CHECK(generation >= 0),
  failure_message TEXT
);

CREATE TABLE IF NOT EXISTS nuxo_fulltext_dirty (
  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  entity_id INTEGER NOT NULL,
  PRIMARY KEY (entity_kind, entity_id)
) WITHOUT ROWID;
-- End fulltext schema.

-- === Vector indexes ===
CREATE TABLE IF NOT EXISTS nuxo_vector_index_catalog (
  index_name TEXT NOT NULL PRIMARY KEY,
  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  labels_json TEXT NOT NULL,
  properties_json TEXT NOT NULL,
  embedder TEXT,
  embedder_fingerprint TEXT,
  dimensions INTEGER NOT NULL CHECK(dimensions > 0),
  metric TEXT NOT NULL CHECK(metric IN ('cosine', 'l2', 'dot')),
  scalar_kind TEXT NOT NULL DEFAULT 'f32',
  sidecar_engine TEXT NOT NULL DEFAULT 'usearch',
  sidecar_options_json TEXT NOT NULL DEFAULT '{}',
  cache_policy TEXT NOT NULL DEFAULT 'required' CHECK(cache_policy IN ('none', 'best_effort', 'required')),
  cache_engine TEXT NOT NULL DEFAULT 'row_blob_v1',
  cache_options_json TEXT NOT NULL DEFAULT '{}',
  cache_schema_version INTEGER NOT NULL DEFAULT 1 CHECK(cache_schema_version > 0),
  state TEXT NOT NULL CHECK(state IN ('ONLINE', 'POPULATING', 'FAILED', 'NEEDS_EMBEDDER')),
  generation INTEGER NOT NULL DEFAULT 0 CHECK(generation >= 0),
  sidecar_token TEXT,
  failure_message TEXT
);

CREATE TABLE IF NOT EXISTS nuxo_vector_dirty (
  index_name TEXT NOT NULL REFERENCES nuxo_vector_index_catalog(index_name) ON DELETE CASCADE,
  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  entity_id INTEGER NOT NULL,
  PRIMARY KEY (index_name, entity_kind, entity_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS nuxo_vector_embedding_row_cache (
  index_name TEXT NOT NULL REFERENCES nuxo_vector_index_catalog(index_name) ON DELETE CASCADE,
  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  entity_id INTEGER NOT NULL,
  source_hash TEXT NOT NULL,
  vector_blob BLOB NOT NULL,
  encoding TEXT NOT NULL,
  compression TEXT NOT NULL DEFAULT 'none',
  PRIMARY KEY (index_name, entity_kind, entity_id)
) WITHOUT ROWID;
-- End vector schema.

PRAGMA user_version = 9;
)sql";

// Drops the row-by-row graph-shape triggers and their control table. Runs
// right after every execution of the script or of its graph-shape section.
inline constexpr std::string_view GRAPH_SHAPE_TRIGGER_DROP_SQL = R"sql(
DROP TRIGGER IF EXISTS graph_shape_edge_property_update;
DROP TRIGGER IF EXISTS graph_shape_edge_property_delete;
DROP TRIGGER IF EXISTS graph_shape_edge_property_insert;
DROP TRIGGER IF EXISTS graph_shape_edge_delete;
DROP TRIGGER IF EXISTS graph_shape_edge_insert;
DROP TRIGGER IF EXISTS graph_shape_node_property_update;
DROP TRIGGER IF EXISTS graph_shape_node_property_delete;
DROP TRIGGER IF EXISTS graph_shape_node_property_insert;
DROP TRIGGER IF EXISTS graph_shape_node_label_update;
DROP TRIGGER IF EXISTS graph_shape_node_delete;
DROP TRIGGER IF EXISTS graph_shape_node_insert;
DROP TABLE IF EXISTS graph_shape_maintenance_control;
)sql";

// The statement that stores the schema version; the last statement of PG_SCHEMA.
inline constexpr std::string_view SCHEMA_VERSION_SQL = "PRAGMA user_version = 9;";

namespace schema_detail {

inline constexpr std::string_view FIRST_OBJECT = "CREATE TABLE IF NOT EXISTS key_dict";
// The section starts at the table statement itself, so the heading and the note on label id 0
// above it are not part of the slice. The tables from here on hold counts per label: a node with
// labels A and B counts once under each, and a node in the empty label group 1 counts under label
// id 0. A relationship counts once per pair of source and target labels, so one from a node with
// two labels to a node with one label adds to two rows of graph_shape_edge_scope.
inline constexpr std::string_view GRAPH_SHAPE_START = "CREATE TABLE IF NOT EXISTS graph_shape_node_scope";
// Serves twice: it starts the full-text section and ends the graph-shape one. Any statement placed
// in the script between the last graph-shape trigger and this table therefore runs as part of the
// graph-shape section.
inline constexpr std::string_view FULLTEXT_START = "CREATE TABLE IF NOT EXISTS nuxo_fulltext_index_catalog";
// A comment line in the script, which SQLite ignores; it exists only for the search. A full-text
// table added below it would still be created by the whole script but would be left out of
// fulltext_schema_section, so new full-text objects belong above it.
inline constexpr std::string_view FULLTEXT_END = "-- End fulltext schema.";
// The catalog has to stay the first vector table: a table moved above it would fall outside
// vector_schema_section. Between the full-text end marker and this text the script holds only a
// heading, which belongs to neither section.
inline constexpr std::string_view VECTOR_START = "CREATE TABLE IF NOT EXISTS nuxo_vector_index_catalog";
// Ends the vector section ahead of the version statement, so running that section alone on an
// older file does not change the version the file records. As with the full-text end marker,
// vector tables added below it are left out of the section.
inline constexpr std::string_view VECTOR_END = "-- End vector schema.";

// True when both markers occur and the first `end` follows the first `start`.
constexpr bool markers_in_order(std::string_view start, std::string_view end) {
  // Offset of the first occurrence. A marker text that also turned up earlier in the script, even
  // inside a comment, would move the cut there, so marker texts have to stay unique.
  auto b = PG_SCHEMA.find(start);
  // Searched from the beginning of the script, not from `b`. With the start at 500 and the end
  // text at both 200 and 900, `e` is 200 and the answer is false, although a later copy would fit.
  auto e = PG_SCHEMA.find(end);
  // Both npos tests are needed. npos is the largest value of its type, so with the end marker
  // absent `b < e` alone would be true for every start that was found. The comparison is strict,
  // so passing the same marker twice gives false.
  return b != std::string_view::npos && e != std::string_view::npos && b < e;
}

// [first `start`, first `end`); empty when the markers are missing or out of
// order, which the static_asserts below rule out for the built-in script.
constexpr std::string_view slice(std::string_view start, std::string_view end) {
  // Without this guard an end before the start would make the subtraction below wrap round: with
  // 500 and 200 the count becomes huge, and substr would cut it down to everything from the start
  // marker to the end of the script, version statement included. An absent start would make substr
  // throw instead.
  if (!markers_in_order(start, end)) return {};
  // The markers are known to be present and in order from here on, so this offset is valid and the
  // length computed next is greater than zero.
  auto b = PG_SCHEMA.find(start);
  // The length is the distance between the markers: with the start at 500 and the end at 900 the
  // view covers 400 characters, from 500 to 899. It contains the start marker, which is the
  // opening of a real statement, and leaves out the end marker.
  return PG_SCHEMA.substr(b, PG_SCHEMA.find(end) - b);
}

// Also implied by the next assert, but checked by itself so that the message tells an absent start
// marker from one in the wrong order.
static_assert(PG_SCHEMA.find(GRAPH_SHAPE_START) != std::string_view::npos,
              "PG_SCHEMA must contain graph-shape schema start marker");
// The graph-shape section has no end marker of its own and runs up to the first full-text table.
// Moving the full-text part in front of the graph-shape part would leave that section empty, and
// this assert stops the build instead.
static_assert(markers_in_order(GRAPH_SHAPE_START, FULLTEXT_START),
              "PG_SCHEMA must contain fulltext schema marker after graph-shape schema");
// The assert above fails as well when this text is absent; this one names the full-text marker as
// the cause. Both have to hold for the full-text slice to have a beginning.
static_assert(PG_SCHEMA.find(FULLTEXT_START) != std::string_view::npos,
              "PG_SCHEMA must contain fulltext schema start marker");
// The end marker is only a comment, so SQLite would not notice its removal or rewording. This
// check does: without it fulltext_schema_section would become an empty view, and a migration
// running it would create no tables.
static_assert(markers_in_order(FULLTEXT_START, FULLTEXT_END),
              "PG_SCHEMA must contain fulltext schema end marker");
// No check compares the vector part with the full-text part, because slice needs only the two ends
// of one section. The vector part may move within the script as long as it stays outside the other
// sections.
static_assert(PG_SCHEMA.find(VECTOR_START) != std::string_view::npos,
              "PG_SCHEMA must contain vector schema start marker");
// Guards the same case as the full-text end check: a reworded end comment would turn
// vector_schema_section into an empty view. It also fails when the end comment is moved above the
// catalog table.
static_assert(markers_in_order(VECTOR_START, VECTOR_END),
              "PG_SCHEMA must contain vector schema end marker");

// The script without its final version statement (and the line end after it).
constexpr std::string_view body_without_version() {
  // Searches backwards, because the statement to cut off is the last one. An earlier copy would
  // stay in the body, which the user_version assert below rules out.
  auto at = PG_SCHEMA.rfind(SCHEMA_VERSION_SQL);
  // Falls back to the whole script when the statement is not found, which keeps substr from being
  // given npos as a length by accident. For the built-in script this branch is never taken, since
  // the assert on the final statement would fail first. The view still begins at offset 0 of the
  // script, which storage_schema_objects relies on.
  return at == std::string_view::npos ? PG_SCHEMA : PG_SCHEMA.substr(0, at);
}

static_assert(PG_SCHEMA.starts_with('\n'), "PG_SCHEMA begins with an empty line");
// The version number is written out in both the script and SCHEMA_VERSION_SQL, and this ties the
// two together. Changing only the script to 10 makes rfind fail and stops the build.
// STORAGE_SCHEMA_VERSION is not read here, so it has to be changed along with them. The npos test
// must come first: npos plus the 24 characters of the statement wraps round to 23, a valid but
// wrong offset. After the statement only spaces and line ends may follow, so not even a closing
// comment is allowed.
static_assert(PG_SCHEMA.rfind(SCHEMA_VERSION_SQL) != std::string_view::npos &&
                  PG_SCHEMA.substr(PG_SCHEMA.rfind(SCHEMA_VERSION_SQL) + SCHEMA_VERSION_SQL.size())
                          .find_first_not_of(" \n") == std::string_view::npos,
              "PG_SCHEMA must end with the schema version statement");
// install_storage_objects runs this body before it drops the graph-shape triggers. A version
// statement left inside it would record the version too early, and a failure in the drop step
// would then leave a file that looks complete. The search is for the bare word, so a mention in an
// SQL comment stops the build as well.
static_assert(body_without_version().find("user_version") == std::string_view::npos,
              "only the last statement of PG_SCHEMA may store the schema version");

// The PRAGMAs that open the script, before its first object.
constexpr std::string_view pragma_prefix() { return PG_SCHEMA.substr(0, PG_SCHEMA.find(FIRST_OBJECT)); }

static_assert(PG_SCHEMA.find(FIRST_OBJECT) != std::string_view::npos, "PG_SCHEMA must contain its first table");
// A table or seed row placed before the first object would be run by apply_storage_pragmas, ahead
// of the objects step and outside any transaction around it. The search looks for the words in
// capitals, as the script writes its keywords, and it covers comments too, so the heading above
// the first table must not contain them.
static_assert(pragma_prefix().find("CREATE") == std::string_view::npos &&
                  pragma_prefix().find("INSERT") == std::string_view::npos,
              "only PRAGMAs may precede the first object of PG_SCHEMA");

}  // namespace schema_detail

// PG_SCHEMA without its final "PRAGMA user_version = 9;".
constexpr std::string_view storage_schema_body() { return schema_detail::body_without_version(); }

// The script's opening PRAGMAs (journal mode, synchronous level, page size and
// the per-connection settings). SQLite changes the first two only outside a
// transaction.
constexpr std::string_view storage_schema_pragmas() { return schema_detail::pragma_prefix(); }
// The opening PRAGMA that switches the file to WAL: the only one of them that
// changes a file which holds tables already.
inline constexpr std::string_view STORAGE_JOURNAL_PRAGMA = "PRAGMA journal_mode = WAL;";
static_assert(storage_schema_pragmas().starts_with('\n') &&
                  storage_schema_pragmas().substr(1).starts_with(STORAGE_JOURNAL_PRAGMA),
              "the journal PRAGMA opens the script");
// The opening PRAGMAs after the journal PRAGMA.
constexpr std::string_view storage_setting_pragmas() {
  return storage_schema_pragmas().substr(1 + STORAGE_JOURNAL_PRAGMA.size());
}
// The rest of the body: every table, index, trigger and seed row.
constexpr std::string_view storage_schema_objects() {
  return storage_schema_body().substr(storage_schema_pragmas().size());
}

// The graph-shape tables, the control table and its row, and the eleven
// graph-shape triggers.
constexpr std::string_view graph_shape_schema_section() {
  // The control row enables the triggers as soon as they exist. The write paths keep the same
  // counts, so triggers left in place would count each change a second time; the drop script must
  // follow. SQLite refuses a trigger on a table that does not exist, so node, node_property, edge
  // and edge_property have to be there already. The section counts nothing that is stored before
  // it runs: on a file with data the new tables start empty, and existing rows need to be counted
  // separately.
  return schema_detail::slice(schema_detail::GRAPH_SHAPE_START, schema_detail::FULLTEXT_START);
}
// The two full-text tables.
constexpr std::string_view fulltext_schema_section() {
  // Neither table references another one, so this section can run on a file regardless of what
  // else has been created. The dirty table is keyed by entity kind and id alone, so an entity is
  // listed once however many indexes cover it, and with no foreign key its row stays when the node
  // or relationship is deleted.
  return schema_detail::slice(schema_detail::FULLTEXT_START, schema_detail::FULLTEXT_END);
}
// The three vector tables.
constexpr std::string_view vector_schema_section() {
  return schema_detail::slice(schema_detail::VECTOR_START, schema_detail::VECTOR_END);
}

// Creates the storage schema on a connection whose file is at version 0:
// apply_storage_pragmas, then install_storage_objects. Runs without an
// enclosing transaction; on failure the version stays 0 and a later run
// completes the schema.
Status<StorageError> install_storage_schema(const Connection& conn);

// Runs the script's opening PRAGMAs. Must run outside a transaction.
Status<StorageError> apply_storage_pragmas(const Connection& conn);
// The journal PRAGMA alone, and the other opening PRAGMAs alone; together
// they are apply_storage_pragmas.
Status<StorageError> apply_storage_journal_mode(const Connection& conn);
// Call it outside a transaction as well: SQLite silently ignores a change of foreign_keys inside
// one. That setting belongs to the connection and is not stored in the file, as are temp_store and
// case_sensitive_like, so having applied them on one connection does nothing for the next. With
// foreign_keys off, the REFERENCES clauses of the schema are not enforced, and deleting a node
// would leave its properties and relationships behind.
Status<StorageError> apply_storage_settings(const Connection& conn);

// Runs the rest of the script without its version statement, then the
// graph-shape trigger drop script, and stores the version last, so a file
// never records version 9 while graph-shape triggers are still in place. May
// run inside a transaction, once apply_storage_pragmas has run.
Status<StorageError> install_storage_objects(const Connection& conn);

}  // namespace nuxo::core
